#include "kevrin/classroomwindow/classroommonitor.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QTimer>

#include <algorithm>

namespace VX {

namespace {
// One day per timer run keeps far inside the timer's 32-bit millisecond range.
constexpr int kDefaultMaxStepMs = 24 * 3600 * 1000;
constexpr int kClassTypeNoGrace = 1;
} // namespace

ClassroomMonitor::ClassroomMonitor(ClassroomWindow* window)
    : QObject(window), m_window(window), m_timer(new QTimer(this)), m_maxStepMs(kDefaultMaxStepMs)
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ClassroomMonitor::onTimeout);
}

qint64 ClassroomMonitor::now()
{
    // The calibrated clock read as an unsigned 32-bit count, as the service's times are.
    const quint32 secs = TimeCalibrator::instance()->currentDateTime().toTime_t();
    return static_cast<qint64>(secs);
}

void ClassroomMonitor::start()
{
    if (!ZoneFrameWrapper::getInstance()->IsLocalTeacher())
        return;
    const CourseInfo course = m_window->getCourseInfo();
    const qint64 grace = course.class_type == kClassTypeNoGrace ? 0 : kGraceSecs;
    const qint64 end = static_cast<qint64>(course.course_time) + static_cast<qint64>(course.duration) + grace;
    const qint64 current = now();
    if (current > end)
        return;
    const qint64 wait = end - kNoticeLeadSecs - current;
    VXLOG_INFO(QStringLiteral("class over notice: end=%1 now=%2 wait=%3").arg(end).arg(current).arg(wait));
    if (wait <= 0) {
        m_timer->stop();
        m_noticeAt = 0;
        emit showClassOverNotification(static_cast<int>(end - current));
        return;
    }
    m_noticeAt = current + wait;
    arm();
}

void ClassroomMonitor::stop()
{
    m_timer->stop();
    m_noticeAt = 0;
}

bool ClassroomMonitor::isArmed() const { return m_timer->isActive(); }

void ClassroomMonitor::setMaxStepMs(int ms) { m_maxStepMs = std::max(1, ms); }

int ClassroomMonitor::armedIntervalMs() const { return m_timer->isActive() ? m_timer->interval() : 0; }

void ClassroomMonitor::arm()
{
    const qint64 remainingMs = (m_noticeAt - now()) * 1000;
    m_timer->start(static_cast<int>(std::min<qint64>(std::max<qint64>(remainingMs, 0), m_maxStepMs)));
}

void ClassroomMonitor::onTimeout()
{
    if (m_noticeAt == 0)
        return;
    // A step of a long wait, or a timer that ran ahead of the clock: wait on.
    if (now() < m_noticeAt) {
        arm();
        return;
    }
    m_noticeAt = 0;
    emit showClassOverNotification(static_cast<int>(kNoticeLeadSecs));
}

} // namespace VX
