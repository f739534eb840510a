#pragma once

#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace VX {

// Turns the upcoming-course notices (111-117) into signals about the registered course
// objects. It only sets an object's state and signals; the owner's slots add, move and
// drop objects. Until the owner's first course list is in, notices are held and then
// replayed in the order they came. GUI thread only.
class CourseNotifier : public QObject {
    Q_OBJECT
public:
    // Notices held before the first list; beyond it the oldest goes.
    static constexpr int kMaxHeldNotices = 1024;

    explicit CourseNotifier(QObject* parent = nullptr);

    // Registers under info.course_id, replacing an object already registered there.
    void addCourse(QSharedPointer<CourseInfoObject> course);
    void clearCourses();
    // Only the first call has an effect.
    void releaseHeldNotices();
    // Drops the held notices and holds new ones until the next release.
    void restartHolding();

    bool isHolding() const { return m_holding; }
    int heldNoticeCount() const { return m_heldNotices.size(); }
    QSharedPointer<CourseInfoObject> course(const QString& courseId) const { return m_courses.value(courseId); }

public slots:
    void onCourseNotify(int id, QJsonObject obj);

signals:
    void courseAdded(VX::CourseInfo info);
    void courseDeleted(QSharedPointer<VX::CourseInfoObject> obj);
    void courseUpdated(QSharedPointer<VX::CourseInfoObject> obj, VX::CourseInfo info);
    void courseOver(QSharedPointer<VX::CourseInfoObject> obj);
    void courseMateUpdated(QSharedPointer<VX::CourseInfoObject> obj, VX::MateInfo mateinfo);
    void courseTimeUpdated(QSharedPointer<VX::CourseInfoObject> obj, VX::CourseInfo newInfo);

private:
    void handleNotice(int id, const QJsonObject& obj);
    void notifyCourseAdded(const QJsonObject& obj);
    void notifyCourseUpdated(const QJsonObject& obj);
    void notifyCourseDeleted(const QJsonObject& obj);
    void notifyCourseState(int id, const QJsonObject& obj);
    void notifyCourseOver(const QJsonObject& obj);
    void notifyMateUpdated(const QJsonObject& obj);
    void forget(const QString& courseId, const QSharedPointer<CourseInfoObject>& course);

    QHash<QString, QSharedPointer<CourseInfoObject>> m_courses;
    // Held notices in arrival order.
    QVector<QPair<int, QJsonObject>> m_heldNotices;
    bool m_holding = true;
};

} // namespace VX
