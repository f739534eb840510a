/*
 * Emits systemResume after the computer wakes, from one of two sources. create prefers logind's
 * D-Bus signal and falls back to a timer that compares clock readings between ticks. Receivers
 * connect to the base class signal and need not know which source is in use.
 */
#include "kevrin/platform/session/appstatuslistener.h"

#include "base/logfront.h"

#include <QDBusConnectionInterface>

#include <time.h>

namespace VX {

namespace {
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindInterface = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

AppStatusListener* AppStatusListener::create(QObject* parent)
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (AppStatusListenerLogind::isAvailable(bus)) {
        auto* listener = new AppStatusListenerLogind(bus, parent);
        if (listener->isListening())
            return listener;
        // logind is registered but the subscription failed, so this object would never signal; the
        // timer takes its place.
        delete listener;
    }
    VXLOG_INFO("logind not reachable, watching the clock for sleep");
    return new AppStatusListenerTimer(parent);
}

bool AppStatusListenerLogind::isAvailable(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kLogindService);
    // A failed D-Bus call counts as not available.
    return registered.isValid() && registered.value();
}

AppStatusListenerLogind::AppStatusListenerLogind(const QDBusConnection& bus, QObject* parent)
    : AppStatusListener(parent)
{
    // connect is not a const method, so it needs a copy; copies refer to the same bus connection.
    QDBusConnection connection(bus);
    m_listening = connection.connect(kLogindService, kLogindPath, kLogindInterface,
                                     QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    if (!m_listening)
        VXLOG_WARNING("cannot listen to logind", connection.lastError().message());
}

void AppStatusListenerLogind::onPrepareForSleep(bool sleeping)
{
    // logind sends true just before sleep and false after waking.
    if (!sleeping)
        emit systemResume();
}

AppStatusListenerTimer::AppStatusListenerTimer(QObject* parent)
    : AppStatusListener(parent), m_clock(&AppStatusListenerTimer::bootSeconds)
{
    m_previous = m_clock();
    m_timer.setInterval(2000);
    connect(&m_timer, &QTimer::timeout, this, &AppStatusListenerTimer::onTimeout);
    m_timer.start();
}

qint64 AppStatusListenerTimer::bootSeconds()
{
    struct timespec now;
    // CLOCK_BOOTTIME runs on during suspend, which CLOCK_MONOTONIC does not on Linux, and changes
    // to the wall clock don't move it.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec);
}

void AppStatusListenerTimer::setClock(Clock clock)
{
    m_clock = std::move(clock);
    // Starts again from the new clock's own reading, so a different zero point is not taken for a
    // gap. The clock must be callable, as it is called at once.
    m_previous = m_clock();
}

void AppStatusListenerTimer::onTimeout()
{
    const qint64 now = m_clock();
    // With the default of 180, a gap of 180 seconds is ignored and one of 181 signals.
    if (now - m_previous > m_gapSeconds)
        emit systemResume();
    m_previous = now;
}

} // namespace VX
