#pragma once

#include "kevrin/http/courseinfo.h"
#include "kevrin/mainwindow/predownload/coursecachetaskqueue.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QSharedPointer>

namespace VX {

class ClassroomWindow;
class CourseInfoObject;

// Fetches the main courseware of the scheduled courses into the courseware cache, one task
// at a time, earliest course first; pauses while a class window is open. It follows the
// course data holder: each new course list, and each course added or changed.
class MainCoursewareCacheManager : public QObject {
    Q_OBJECT
public:
    static MainCoursewareCacheManager* instance();

    void addCourse(const CourseInfo& course);
    // True when the download queue took the task.
    bool startDownload(QSharedPointer<CourseCacheTask>& task);
    // Stops the running tasks for good, empties the queue and lifts a pause.
    static void stopAll();

    // The cache paths of the running tasks and of the waiting ones, in the order they start.
    QStringList runningPaths() const { return m_runningTasks.keys(); }
    QStringList waitingPaths() const { return m_queue.paths(); }
    bool isPaused() const { return m_queue.isPaused(); }

public slots:
    // Queues the courses of the holder's new list.
    void slotCourseListRefreshed();
    void onTaskDone(QString filePath);
    void onTaskStopped(QString filePath);
    void slotCourseUpdated(QSharedPointer<const VX::CourseInfoObject> obj);
    void slotCourseMateUpdated(const QString& oldOriginUrl, QSharedPointer<const VX::CourseInfoObject> obj);
    void slotCourseAdded(QSharedPointer<const VX::CourseInfoObject> obj);
    void slotEnterRoom(const VX::ClassroomWindow* wnd);
    void slotCloseRoom();

private:
    MainCoursewareCacheManager();

    // The running entry of the task that sent the signal, else the one under filePath.
    QMap<QString, QSharedPointer<CourseCacheTask>>::iterator findRunning(const QString& filePath);
    // A new task of the record, its ends connected here.
    QSharedPointer<CourseCacheTask> makeTask(const CoursewareCacheInfo& info, qint64 courseTime);
    // Takes waiting tasks until one starts or none is left; one already cached is dropped.
    void startNext();
    void addChangedCourse(const QSharedPointer<const CourseInfoObject>& obj);

    CourseCacheTaskQueue m_queue;
    QMap<QString, QSharedPointer<CourseCacheTask>> m_runningTasks;
    // Stopped for good: their stop does not bring them back.
    QSet<const CourseCacheTask*> m_discarded;
};

} // namespace VX
