/*
 * Sorts incoming course notices by id and turns them into signals. onCourseNotify either holds a
 * notice or passes it to handleNotice, whose handlers look up the registered object and emit. An
 * added course is only announced: the owner has to register an object with addCourse, or later
 * notices for that id find nothing. Where both the notifier and the object signal, the notifier
 * goes first, so directly connected slots of the owner run before the object's own listeners.
 */
#include "kevrin/mainwindow/schedule/notifier/coursenotifier.h"

#include "base/logfront.h"
#include "kevrin/http/jsonvalueread.h"
#include "kevrin/websocket/websocketjobdispatcher.h"
#include "kevrin/websocket/websocketmsg.h"

namespace VX {

namespace {

bool isCourseNotice(int id)
{
    // Relies on the ids lying in one unbroken range. Other notices are turned away before holding,
    // so they take no place in the held list.
    return id >= WS_MSG_COURSE_ADD && id <= WS_MSG_COURSE_MATE_UPDATE;
}

// A fresh record for every notice: the parser merges into what it is given.
CourseInfo courseOf(const QJsonObject& obj)
{
    CourseInfo info;
    const QJsonValue course = obj.value(QLatin1String("course"));
    if (course.isObject())
        parseCourseInfo(course.toObject(), &info);
    return info;
}

// A number or anything else than a string names no course.
QString courseIdOf(const QJsonObject& obj)
{
    return jsonString(obj.value(QLatin1String("courseid")));
}

} // namespace

CourseNotifier::CourseNotifier(QObject* parent) : QObject(parent)
{
    CourseInfoObject::registerMetaTypes();
    connect(WebSocketJobDispatcher::instance()->courseDispatchAgent(),
            &WebSocketCourseDispatchAgent::futureCourseNotify, this, &CourseNotifier::onCourseNotify);
}

void CourseNotifier::addCourse(QSharedPointer<CourseInfoObject> course)
{
    if (!course)
        return;
    if (course->info.course_id.isEmpty()) {
        // No notice can name it, and an empty id must not catch unnamed notices.
        VXLOG_WARNING("course without id not registered");
        return;
    }
    m_courses.insert(course->info.course_id, course);
}

void CourseNotifier::forget(const QString& courseId, const QSharedPointer<CourseInfoObject>& course)
{
    // A slot may have registered a new object under the id meanwhile: that one stays.
    if (m_courses.value(courseId) == course)
        m_courses.remove(courseId);
}

void CourseNotifier::clearCourses()
{
    // Leaves the holding state and the held notices alone; restartHolding deals with those.
    m_courses.clear();
}

void CourseNotifier::releaseHeldNotices()
{
    if (!m_holding)
        return;
    // Cleared before the replay, so a notice arriving from a slot is handled at once instead of
    // being held with no release to follow.
    m_holding = false;
    // Taken out first: a slot may bring a live notice while the held ones replay.
    const QVector<QPair<int, QJsonObject>> held = std::move(m_heldNotices);
    m_heldNotices.clear();
    VXLOG_INFO("replaying held course notices", held.size());
    for (const auto& notice : held)
        handleNotice(notice.first, notice.second);
}

void CourseNotifier::restartHolding()
{
    m_heldNotices.clear();
    m_holding = true;
}

void CourseNotifier::onCourseNotify(int id, QJsonObject obj)
{
    if (!isCourseNotice(id))
        return;
    if (m_holding) {
        // Tested before the append, so the list never passes 1024: the 1025th notice pushes out
        // the first.
        if (m_heldNotices.size() >= kMaxHeldNotices) {
            const int droppedId = m_heldNotices.first().first;
            VXLOG_WARNING("held course notices full, oldest dropped", droppedId);
            m_heldNotices.removeFirst();
        }
        m_heldNotices.append(qMakePair(id, obj));
        return;
    }
    handleNotice(id, obj);
}

void CourseNotifier::handleNotice(int id, const QJsonObject& obj)
{
    switch (id) {
    case WS_MSG_COURSE_ADD:
        notifyCourseAdded(obj);
        break;
    case WS_MSG_COURSE_UPDATE:
        notifyCourseUpdated(obj);
        break;
    case WS_MSG_COURSE_DELETE:
        notifyCourseDeleted(obj);
        break;
    case WS_MSG_COURSE_WILL_START:
    case WS_MSG_COURSE_STARTED:
        notifyCourseState(id, obj);
        break;
    case WS_MSG_COURSE_OVER:
        notifyCourseOver(obj);
        break;
    case WS_MSG_COURSE_MATE_UPDATE:
        notifyMateUpdated(obj);
        break;
    default:
        break;
    }
}

void CourseNotifier::notifyCourseAdded(const QJsonObject& obj)
{
    const CourseInfo info = courseOf(obj);
    if (info.course_id.isEmpty()) {
        VXLOG_WARNING("course added without course id, dropped");
        return;
    }
    // A repeated notice for a known course adds nothing.
    if (m_courses.contains(info.course_id))
        return;
    emit courseAdded(info);
}

void CourseNotifier::notifyCourseUpdated(const QJsonObject& obj)
{
    const CourseInfo info = courseOf(obj);
    // An empty id finds nothing, as addCourse refuses such courses.
    const QSharedPointer<CourseInfoObject> course = m_courses.value(info.course_id);
    if (!course)
        return;
    // The new details are handed over, not stored here: a courseUpdated slot has to put them into
    // the object before updated reaches its listeners. With a different start only
    // courseTimeUpdated goes out, and moving the course is left to the owner.
    if (course->info.course_time == info.course_time) {
        emit courseUpdated(course, info);
        emit course->updated();
    } else {
        emit courseTimeUpdated(course, info);
    }
}

void CourseNotifier::notifyCourseDeleted(const QJsonObject& obj)
{
    const QString courseId = courseIdOf(obj);
    const QSharedPointer<CourseInfoObject> course = m_courses.value(courseId);
    if (!course)
        return;
    // The local pointer keeps the object alive through both signals, and it stays registered until
    // they return, so slots can still look it up.
    emit courseDeleted(course);
    emit course->deleted();
    forget(courseId, course);
}

void CourseNotifier::notifyCourseState(int id, const QJsonObject& obj)
{
    const QSharedPointer<CourseInfoObject> course = m_courses.value(courseIdOf(obj));
    if (!course)
        return;
    if (id == WS_MSG_COURSE_WILL_START) {
        // Set before the signal so that slots read the new state; the same holds for the other
        // flag values below.
        course->info.flag = 2;
        emit course->almostStart();
    } else {
        course->info.flag = 3;
        emit course->alreadyStart();
    }
}

void CourseNotifier::notifyCourseOver(const QJsonObject& obj)
{
    const QString courseId = courseIdOf(obj);
    const QSharedPointer<CourseInfoObject> course = m_courses.value(courseId);
    if (!course)
        return;
    course->info.flag = 1;
    emit courseOver(course);
    emit course->over();
    // Once the course is forgotten, notices for this id find no object, and a new add notice for
    // it is announced again.
    forget(courseId, course);
    VXLOG_INFO(QStringLiteral("courseId=%1").arg(courseId));
}

void CourseNotifier::notifyMateUpdated(const QJsonObject& obj)
{
    const QSharedPointer<CourseInfoObject> course = m_courses.value(courseIdOf(obj));
    if (!course)
        return;
    // Without a mate_info object the signal carries a default MateInfo. The course's own copy is
    // not touched here; that is left to the slots.
    MateInfo mate;
    const QJsonValue mateValue = obj.value(QLatin1String("mate_info"));
    if (mateValue.isObject())
        parseMateInfo(mateValue.toObject(), &mate);
    emit courseMateUpdated(course, mate);
}

} // namespace VX
