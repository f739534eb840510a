#pragma once

#include "kevrin/supervisionwindow/data/supervisionpagemanager.h"
#include "sdk/orvix/orvixsdk.h"

#include <QObject>
#include <QString>

namespace VX {

// Owns the room library's peeker: starts it with the hosts of the shown page, follows page
// changes and turns the peeker's events (from its own thread) into signals.
class SupervisionPeekerService : public QObject, public OrvixSdk::IPeekEvent {
    Q_OBJECT
public:
    SupervisionPeekerService(SupervisionPageManager* pageManager, QObject* parent = nullptr);
    ~SupervisionPeekerService() override;

    // "host:port" of the supervision service; a usable new address (re)starts the peeker.
    void initHostInfo(const QString& address);
    void setPeekerFilter(OrvixSdk::IPeekerFilter* filter);
    void destroyPeeker();

    QString host() const { return m_host; }
    int port() const { return m_port; }
    bool isPeekerRunning() const { return m_started; }

    void on_connect_notify(unsigned int result) override;
    void on_disconnect_notify() override;
    void on_reconnect_notify() override;
    void on_peek_stopped(unsigned int uid, unsigned int roomId) override;

signals:
    void disconnected();
    void singleUserPeekStopped(unsigned int uid, unsigned int roomId);

public slots:
    void updatedUserPeeker(QList<VX::SupervisionCourseInfo> info, bool flush);
    void initPeeker(QList<VX::SupervisionCourseInfo> courses);
    void onPagedMateChanged(int currentPage, int totalPage, QList<VX::SupervisionCourseInfo> courses);

private:
    bool hasUsableAddress() const;
    void startPeek(const QList<SupervisionCourseInfo>& courses);

    OrvixSdk::IPeekFrameWork* m_peeker = nullptr;
    OrvixSdk::IPeekerFilter* m_filter = nullptr;
    QString m_host;
    int m_port = -1;
    bool m_started = false;
    // The page the peeker should show; kept so that a later address can start it.
    QList<SupervisionCourseInfo> m_page;
};

} // namespace VX
