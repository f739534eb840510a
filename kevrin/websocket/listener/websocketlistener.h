#pragma once

#include "reliable.h"

#include <QObject>
#include <QString>

#include <mutex>

namespace VX {

// Log hook handed to the reliable library.
void logFunc(int level, const char* text);

// Adapter between the reliable library and Qt: wraps its calls and turns each callback
// (raised on the library's worker thread, or on the thread of a failing call) into a
// signal. Receivers connect queued, so no slot runs inside a library call.
// Connect(), disconnect(), destroyAndReconncet() and reconnect() block (TCP connect,
// worker join): the manager runs them on its control thread, never on the GUI thread.
class WebSocketListener : public QObject, public IReliableEvent {
    Q_OBJECT
public:
    enum State { Disconnected = 0, Connecting = 1, Reconnecting = 2, Connected = 3 };

    explicit WebSocketListener(const QString& address, QObject* parent = nullptr);
    // Closes the channel, so the library never calls into a dead listener.
    ~WebSocketListener() override;

    QString host() const { return m_host; }
    QString port() const { return m_port; }

    bool Connect();
    void disconnect();
    void destroyAndReconncet();
    void reconnect();

    void setUserStatus(int status);
    int userStatus() const;
    int setToken(const char* data, int len);

    // Account and uid for the log lines; set on the GUI thread, read by the control thread.
    void setLogIdentity(const QString& account, quint32 uid);

    bool isDisconnected() const;
    int state() const;
    bool isState(int state) const;
    void setState(int state);

    // IReliableEvent
    void on_connect(int result) override;
    void on_disconnect() override;
    void on_reconnect(int notify_code) override;
    void on_error(int code) override;
    void on_message(unsigned short msgid, const char* data, unsigned int len) override;
    void get_heartbeat(char* buf, int size, unsigned short* len) override;

signals:
    void connected(uint result);
    void disconnected();
    void reconnected(uint notify_code);
    void reconnectFailed();
    void error(uint code);
    void messageReceived(uint msgid, QString msgData);
    void reconnectSucceed();

private:
    QString identityText() const;

    mutable std::mutex m_statusLock;
    int m_userStatus = 0;
    mutable std::mutex m_stateLock;
    int m_state = Disconnected;
    QString m_host;
    QString m_port;

    mutable std::mutex m_identityLock;
    QString m_account;
    quint32 m_uid = 0;
};

} // namespace VX
