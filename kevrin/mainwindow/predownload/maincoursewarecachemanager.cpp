/*
 * Turns course changes into background downloads of their coursewares. Signals from the course
 * data holder end in addCourse(), which starts a task at once if nothing runs and the queue is not
 * paused, and queues it otherwise. Each task reports back to onTaskDone() or onTaskStopped(),
 * which remove it from m_runningTasks; startNext() then takes over where another may start.
 * Entering a class pauses the queue and stops the running task, and leaving it resumes the queue.
 */
#include "kevrin/mainwindow/predownload/maincoursewarecachemanager.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/classroomwindownotifier.h"
#include "kevrin/coursewarecache/coursewarecachetaskfactory.h"
#include "kevrin/http/globaldownloadmanager.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"

namespace VX {

// Built on the first call, and the constructor makes the connections: course changes before that
// call are not seen.
MainCoursewareCacheManager* MainCoursewareCacheManager::instance()
{
    static MainCoursewareCacheManager manager;
    return &manager;
}

MainCoursewareCacheManager::MainCoursewareCacheManager()
{
    CourseInfoObject::registerMetaTypes();
    CourseDataHolder* holder = CourseDataHolder::getInstance();
    connect(holder, &CourseDataHolder::refreshFinished, this, &MainCoursewareCacheManager::slotCourseListRefreshed);
    connect(holder, &CourseDataHolder::courseAdded, this,
            [this](QSharedPointer<CourseInfoObject> obj) { slotCourseAdded(obj); });
    connect(holder, &CourseDataHolder::courseUpdated, this, &MainCoursewareCacheManager::slotCourseUpdated);
    connect(holder, &CourseDataHolder::courseMateUpdated, this, &MainCoursewareCacheManager::slotCourseMateUpdated);
    ClassroomWindowNotifier* notifier = ClassroomWindowNotifier::getInstance();
    connect(notifier, &ClassroomWindowNotifier::currentClassroomWindowChanged, this,
            &MainCoursewareCacheManager::slotEnterRoom);
    connect(notifier, &ClassroomWindowNotifier::classroomWindowClosed, this, &MainCoursewareCacheManager::slotCloseRoom);
    // A window closed by a forced logout sends no close notice of its own.
    connect(notifier, &ClassroomWindowNotifier::closeForforceLogout, this, &MainCoursewareCacheManager::slotCloseRoom);
}

void MainCoursewareCacheManager::slotCourseListRefreshed()
{
    // Every listed course with a main courseware, earliest day first.
    for (const CourseObjects& courses : qAsConst(CourseDataHolder::getInstance()->courseMap())) {
        for (const auto& course : courses) {
            if (!course->info.mate_info.net_path.isEmpty())
                addCourse(course->info);
        }
    }
}

// The cache path identifies a courseware. If two courses share one, the second is turned away here
// and the task keeps the first one's time: added for 10:00 and then for 9:00, it still waits at
// 10:00.
void MainCoursewareCacheManager::addCourse(const CourseInfo& course)
{
    const CoursewareCacheInfo info = CoursewareCacheInfo::fromMateInfo(course.mate_info);
    if (!info.isValid() || info.isCached())
        return;
    const QString path = info.cachePath();
    if (m_runningTasks.contains(path) || m_queue.contains(path)) {
        VXLOG_INFO("courseware already waiting for its pre-download", course.course_id);
        return;
    }
    QSharedPointer<CourseCacheTask> task = makeTask(info, course.course_time);
    if (!task)
        return;
    if (m_runningTasks.isEmpty() && !m_queue.isPaused()) {
        // A refused task is dropped, not queued, and a waiting one gets the chance instead.
        if (!startDownload(task))
            startNext();
        return;
    }
    m_queue.enqueue(course.course_time, task);
}

QSharedPointer<CourseCacheTask> MainCoursewareCacheManager::makeTask(const CoursewareCacheInfo& info, qint64 courseTime)
{
    QSharedPointer<CourseCacheTask> task = CoursewareCacheTaskFactory::createSharedTask(info);
    if (!task)
        return {};
    task->setCourseTime(courseTime);
    // The connections use the raw pointer; a lambda holding the shared pointer would keep its own
    // task alive.
    CourseCacheTask* raw = task.data();
    connect(raw, &DownloadTask::finished, this, &MainCoursewareCacheManager::onTaskDone);
    connect(raw, &DownloadTask::stopped, this, &MainCoursewareCacheManager::onTaskStopped);
    // A failure ends the task like a finished download.
    connect(raw, &DownloadTask::taskNetError, this, [this](QString filePath, int, QString) { onTaskDone(filePath); });
    return task;
}

// The task is recorded as running only after the download manager took it. An entry for a refused
// task would never be removed by a signal, and startNext() waits for an empty map.
bool MainCoursewareCacheManager::startDownload(QSharedPointer<CourseCacheTask>& task)
{
    if (!GlobalDownloadManager::instance()->download(task)) {
        VXLOG_INFO("course ware download failed for task repeated");
        return false;
    }
    m_runningTasks.insert(task->getDownloadFilePath(), task);
    return true;
}

void MainCoursewareCacheManager::stopAll()
{
    MainCoursewareCacheManager* manager = instance();
    // Copied: a stop may end at once and change the map.
    const auto running = manager->m_runningTasks.values();
    for (const auto& task : running) {
        // Marked before stop(), which may report at once: onTaskStopped() must find the mark, or
        // it would queue the courseware again.
        manager->m_discarded.insert(task.data());
        task->stop();
    }
    manager->m_queue.clear();
    manager->m_queue.setPaused(false);
}

// Relies on sender(), which is set only while a slot runs on a signal, so it belongs in the task
// slots. In a plain call sender() is null and the lookup goes by path. Returns end() when neither
// matches.
QMap<QString, QSharedPointer<CourseCacheTask>>::iterator MainCoursewareCacheManager::findRunning(const QString& filePath)
{
    // The path a task reports may differ from the one it started under (a digest appended).
    const QObject* task = sender();
    for (auto it = m_runningTasks.begin(); it != m_runningTasks.end(); ++it) {
        if (it.value().data() == task)
            return it;
    }
    return m_runningTasks.find(filePath);
}

// Reached by success and by network failure alike, so a failed courseware is not tried again until
// its course is added or reported anew.
void MainCoursewareCacheManager::onTaskDone(QString filePath)
{
    const auto entry = findRunning(filePath);
    if (entry != m_runningTasks.end()) {
        // The marks are bare addresses. One left behind could later match a new task placed at the
        // same address.
        m_discarded.remove(entry.value().data());
        m_runningTasks.erase(entry);
    }
    startNext();
}

void MainCoursewareCacheManager::onTaskStopped(QString filePath)
{
    const auto entry = findRunning(filePath);
    if (entry == m_runningTasks.end())
        return;
    // Keeps the task alive past the erase, which may drop the last other reference while the task
    // is still sending its signal and its record is still needed below.
    const QSharedPointer<CourseCacheTask> task = entry.value();
    m_runningTasks.erase(entry);
    // remove() both tests and clears the mark: true means stopAll() ended this task.
    if (m_discarded.remove(task.data())) {
        // Stopped for good; what the next user queued meanwhile may go.
        startNext();
        return;
    }
    // A task runs once: the same courseware waits again as a new task, from the first byte.
    if (QSharedPointer<CourseCacheTask> again = makeTask(task->cacheInfo(), task->courseTime()))
        m_queue.enqueue(again->courseTime(), again);
}

void MainCoursewareCacheManager::startNext()
{
    // Goes on past tasks that cannot start. With three waiting, the first already cached and the
    // second refused, both are dropped and the third runs. The map check keeps it to one download
    // at a time, so callers may call this whenever something ends.
    while (m_runningTasks.isEmpty() && !m_queue.isBlocked()) {
        QSharedPointer<CourseCacheTask> task = m_queue.takeFirst();
        // Checked again although addCourse() did so, since the file may have reached the cache
        // while the task waited.
        if (task->cacheInfo().isCached())
            continue;
        if (startDownload(task))
            return;
    }
}

void MainCoursewareCacheManager::addChangedCourse(const QSharedPointer<const CourseInfoObject>& obj)
{
    if (!obj)
        return;
    // The class of that course is running: its courseware is the class's business.
    const ClassroomWindow* window = ClassroomWindow::currentWindow();
    if (window && quint32(window->getRoomId()) == obj->info.room_id)
        return;
    addCourse(obj->info);
}

void MainCoursewareCacheManager::slotCourseUpdated(QSharedPointer<const CourseInfoObject> obj)
{
    addChangedCourse(obj);
}

void MainCoursewareCacheManager::slotCourseMateUpdated(const QString& oldOriginUrl,
                                                       QSharedPointer<const CourseInfoObject> obj)
{
    Q_UNUSED(oldOriginUrl)
    addChangedCourse(obj);
}

// Has no check for the open class: the queue is paused while one is open, so the course merely
// waits.
void MainCoursewareCacheManager::slotCourseAdded(QSharedPointer<const CourseInfoObject> obj)
{
    if (obj)
        addCourse(obj->info);
}

// Pauses before stopping, so that a task ending during the loop cannot make startNext() launch
// another. The stopped tasks carry no discard mark and are therefore queued again by
// onTaskStopped().
void MainCoursewareCacheManager::slotEnterRoom(const ClassroomWindow* wnd)
{
    Q_UNUSED(wnd)
    m_queue.setPaused(true);
    const auto running = m_runningTasks.values();
    for (const auto& task : running)
        task->stop();
}

// The pause has to be lifted first, because startNext() does nothing while the queue is blocked.
void MainCoursewareCacheManager::slotCloseRoom()
{
    m_queue.setPaused(false);
    startNext();
}

} // namespace VX
