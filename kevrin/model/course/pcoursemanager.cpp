/*
 * Keeps one shared PCourse and forwards updates and queries to it. getCurrentCourse creates the
 * course on first use, so the forwarding methods need no null test. Room replies, course records
 * and setters all change that same object until uninitialize replaces it.
 */
#include "kevrin/model/course/pcoursemanager.h"

#include "base/logfront.h"

PCourseManager::PCourseManager()
{
    // Queued connections can carry the pointer in sigCurrentCourseChanged only if its type is
    // registered.
    qRegisterMetaType<QSharedPointer<PCourse>>("QSharedPointer<PCourse>");
    VX::setCourseRecordSink(this);
}

PCourseManager::~PCourseManager()
{
    // Another sink may have been set since; that one must stay in place.
    if (VX::courseRecordSink() == this)
        VX::setCourseRecordSink(nullptr);
}

// Gives an empty id when there is no course yet, without creating one as getCurrentCourse would.
QString PCourseManager::currentCourseId() const
{
    return m_currentCourse ? m_currentCourse->getInfo().course_id : QString();
}

QSharedPointer<PCourse> PCourseManager::getCurrentCourse()
{
    if (!m_currentCourse) {
        VXLOG_INFO("currentCourse is null");
        m_currentCourse = QSharedPointer<PCourse>::create();
    }
    return m_currentCourse;
}

// Renames the existing course object, so its other fields keep their values. The signal goes out
// even when the id is the same.
void PCourseManager::setCurrentCourseId(const QString& id)
{
    VXLOG_INFO("", id);
    QSharedPointer<PCourse> course = getCurrentCourse();
    course->setCourseId(id);
    emit sigCurrentCourseChanged(course);
}

void PCourseManager::updateCurrentCourse(const QJsonObject& obj)
{
    QSharedPointer<PCourse> course = getCurrentCourse();
    course->updateInfo(obj);
    const int have_group_flag = course->getInfo().have_group_flag;
    VXLOG_INFO("", have_group_flag);
}

void PCourseManager::updateRecordInfo(const QJsonObject& obj)
{
    getCurrentCourse()->updateRecordInfo(obj);
}

void PCourseManager::setCurrentCourseEnterType(bool isRealtimeCourse)
{
    getCurrentCourse()->setCurrentCourseEnterType(isRealtimeCourse);
}

void PCourseManager::setHaveGroupFlag(int have)
{
    getCurrentCourse()->setHaveGroupFlag(have);
}

void PCourseManager::setRoomMicOpenState(bool on)
{
    getCurrentCourse()->setRoomMicOpenState(on);
}

bool PCourseManager::isGroupCourse()
{
    return getCurrentCourse()->getInfo().isGroupCourse();
}

bool PCourseManager::isReplay()
{
    return !getCurrentCourse()->getInfo().isRealtimeCourse;
}

bool PCourseManager::isGroupReplay()
{
    // One copy of the record serves both flags.
    const PCourseInfo info = getCurrentCourse()->getInfo();
    const bool is_group = info.isGroupCourse();
    const bool is_replay = !info.isRealtimeCourse;
    VXLOG_INFO("", is_group, is_replay);
    return is_group && is_replay;
}

bool PCourseManager::isRoomMicOpen()
{
    return getCurrentCourse()->getInfo().openAllMicState;
}

void PCourseManager::uninitialize()
{
    VXLOG_TRACE_FUNC();
    // Code that still holds the old pointer keeps the old course, and connections to its signals
    // do not move to the new one. No signal announces the exchange.
    m_currentCourse = QSharedPointer<PCourse>::create();
}
