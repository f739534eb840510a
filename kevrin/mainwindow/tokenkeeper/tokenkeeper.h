#pragma once

#include <QObject>
#include <QPointer>

class QTimer;

namespace VX {

class HttpReply;

// Sends the keep-alive request every 300 s (every 2 s while the network is failing),
// stores a renewed token and hands it to the push channel. GUI thread only.
class TokenKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int kNormalIntervalMs = 300000;
    static constexpr int kRecoveringIntervalMs = 2000;

    explicit TokenKeeper(QObject* parent = nullptr);
    ~TokenKeeper() override;

    void start();
    void stop();

    // The two rhythms; tests shorten them.
    void setIntervals(int normalMs, int recoveringMs);
    int interval() const;
    bool isActive() const;
    bool isRequestPending() const { return !m_pending.isNull(); }

public slots:
    void slotTimeout();
    void slotTokenKeepAlive();
    void slotNetWorkStateChanged(int code);

private:
    QTimer* m_timer = nullptr;
    int m_normalMs = kNormalIntervalMs;
    int m_recoveringMs = kRecoveringIntervalMs;
    // The request under way; a tick while it runs sends nothing.
    QPointer<HttpReply> m_pending;
    quint32 m_pendingUid = 0;
};

} // namespace VX
