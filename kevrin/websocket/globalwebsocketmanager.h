#pragma once

#include "kevrin/websocket/websocketmsg.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace VX {

class PushControlThread;
class WebSocketListener;

// Keeps the push channel while a user is signed in: opens it, signs in on it, keeps the
// library's token current, reports presence, reacts to the library's errors and hands
// every message to the dispatcher. GUI thread only; the blocking library calls run on a
// control thread of its own.
class GlobalWebSocketManager : public QObject {
    Q_OBJECT
public:
    // The manager made first, else one made from the server URL table on first use.
    static GlobalWebSocketManager* instance();
    // Deletes the manager instance() made, with its control thread; at shutdown, before the
    // network thread and the log writer stop.
    static void destroyInstance();

    // address: "host:port" of the push server.
    explicit GlobalWebSocketManager(const QString& address, QObject* parent = nullptr);
    ~GlobalWebSocketManager() override;

    void connectServer();
    void logout();
    void updateToken(QString token);
    void sendUserStatusChanged(VX::WSUserStatus status);
    int sendMessage(int msgid, QByteArray body);

    WebSocketListener* listener() const { return m_listener; }
    bool isActive() const { return m_active; }

    // Intervals, shortened by tests.
    void setConnectRetryIntervalMs(int ms);
    void setReconnectIntervalMs(int ms);
    void setFatalRetryIntervalsMs(int firstMs, int maxMs);
    int nextFatalRetryMs() const { return m_fatalRetryMs; }
    bool isReconnectTimerActive() const;
    // True while no library call is queued or running on the control thread.
    bool isControlIdle() const;

    // The classroom-window notifier: its currentClassroomWindowChanged, classroomWindowClosed
    // and classroomCourseOver drive the presence; liveClassOpen tells whether a live class
    // window is current (the classroom registry decides when none is given).
    static void registerClassroomNotifier(QObject* notifier, std::function<bool()> liveClassOpen);
    static void unregisterClassroomNotifier(QObject* notifier);

signals:
    void websocketFatalError(QString detail);

public slots:
    void onConnected();
    void onDisConnected();
    void onMessageReceived(uint msgid, QString msg);
    void onError(uint code);
    void onKeepAliveTimeout();
    void onReconnectTimeout();
    void slotEnterRoom();
    void slotLeaveRoom();
    void onForceLogout();
    void onReconnectFailed();
    void onReconnectSucceed();

private:
    void attemptConnect();
    void onConnectAttemptDone(quint64 generation, bool ok);
    void onReconnectTimerTick();
    void onFatalRetryTimeout();
    void onFatalError(uint code);
    void postDestroyAndReconnect();
    void sendClientMessage(int msgid, const QByteArray& body);
    void refreshLogIdentity();
    void attachNotifier(QObject* notifier);
    bool liveClassOpen() const;
    void setPresence(VX::WSUserStatus status);

    WebSocketListener* m_listener = nullptr;
    QTimer* m_reconnectTimer = nullptr;
    QTimer* m_connectRetryTimer = nullptr;
    QTimer* m_fatalRetryTimer = nullptr;
    PushControlThread* m_control = nullptr;

    // Bumped by logout: results of attempts started before are dropped.
    quint64 m_generation = 0;
    bool m_active = false;
    bool m_connectInFlight = false;
    bool m_reconnectInFlight = false;
    int m_fatalRetryFirstMs = 2000;
    int m_fatalRetryMaxMs = 60000;
    int m_fatalRetryMs = 2000;
};

} // namespace VX
