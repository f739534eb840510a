#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <functional>

namespace VX {

// Tells the views that the computer woke from sleep, so they can refresh stale data.
class AppStatusListener : public QObject {
    Q_OBJECT

public:
    // logind's notice on the system bus when it is there, else the clock-gap detector.
    static AppStatusListener* create(QObject* parent);

    explicit AppStatusListener(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void systemResume();
};

// Listens for logind's PrepareForSleep(false), sent when the machine has resumed.
class AppStatusListenerLogind : public AppStatusListener {
    Q_OBJECT

public:
    AppStatusListenerLogind(const QDBusConnection& bus, QObject* parent = nullptr);

    static bool isAvailable(const QDBusConnection& bus);
    bool isListening() const { return m_listening; }

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    bool m_listening = false;
};

// Ticks every two seconds; a gap of more than three minutes between ticks means the
// machine slept. The clock counts time spent suspended.
class AppStatusListenerTimer : public AppStatusListener {
    Q_OBJECT

public:
    using Clock = std::function<qint64()>;

    explicit AppStatusListenerTimer(QObject* parent = nullptr);

    static qint64 bootSeconds();
    void setInterval(int ms) { m_timer.setInterval(ms); }
    void setGapSeconds(qint64 seconds) { m_gapSeconds = seconds; }
    void setClock(Clock clock);

private slots:
    void onTimeout();

private:
    QTimer m_timer;
    Clock m_clock;
    qint64 m_previous = 0;
    qint64 m_gapSeconds = 180;
};

} // namespace VX
