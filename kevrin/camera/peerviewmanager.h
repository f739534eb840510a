#pragma once

#include "kevrin/camera/peerviewarea.h"
#include "kevrin/model/user/puser.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>

#include <set>

class QTimer;

namespace VX {

class PeerView;

// The class's live tiles by member uid, the microphone level meters and the members whose
// tile falls onto the board once it has appeared. GUI thread only.
class PeerViewManager : public QObject {
    Q_OBJECT
public:
    static PeerViewManager* getInstance();
    static void destroyInstance();
    // Without making one.
    static PeerViewManager* existingInstance();

    void registerPeerView(uint32_t uid, PeerView* tile);
    void addPeerView(uint32_t uid, PeerView* tile);
    void registerTeacherPlaceholder(PeerView* tile);
    PeerView* onTeacherJoined(QSharedPointer<PUser> teacher);
    void onTeacherLeft(uint32_t uid);
    void removePeerView(uint32_t uid);
    int peerViewCount() const { return m_count; }
    PeerView* findPeerView(uint32_t uid) const;
    void setStripLayout(int mode, int dockLineY);
    void setPeerViewPKGroup(uint32_t uid, int group);
    void clearPKGroups();
    void setRoomMicOpenState(bool open) { m_roomMicOpen = open; }
    bool roomMicOpen() const { return m_roomMicOpen; }
    bool isPendingFall(uint32_t uid) const { return m_pendingFalls.contains(uid); }
    QList<uint32_t> registeredUids() const { return m_peerViews.keys(); }
    // A paused replay holds every tile's last picture until it plays on.
    void holdPictures(bool held);
    // The board cells tiles on the board hold now.
    std::set<PeerViewArea::PeerViewAreaPosition> heldPositions() const;

    static int& levelIntervalMs();

signals:
    void realTeacherAdded(uint32_t uid);
    void newPeerViewAdded(uint32_t uid, PeerView* view);

public slots:
    void makePeerViewFall(uint32_t uid);
    void onPeerViewAppeared();

private slots:
    void OnUserHandup(uint32_t uid);
    void pollAudioLevels();

private:
    PeerViewManager();
    ~PeerViewManager() override;

    QHash<uint32_t, QPointer<PeerView>> m_peerViews;
    QTimer* m_levelTimer = nullptr;
    int m_count = 2;
    QSet<uint32_t> m_pendingFalls;
    bool m_roomMicOpen = true;
    bool m_picturesHeld = false;
};

} // namespace VX
