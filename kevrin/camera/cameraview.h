#pragma once

#include "kevrin/camera/peerview.h"
#include "kevrin/model/user/puser.h"
#include "sdk/orvix/orvixsdk.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

class QBoxLayout;
class QPushButton;

namespace VX {

class CameraViewLayout;

// The strip of members' video tiles: teacher, assistant, then members in arrival order.
// It receives the camera frames of the room library and hands each to its member's tile.
class CameraView : public QFrame, public OrvixSdk::ILocalVideoFilter, public OrvixSdk::IRemoteVideoFilter {
    Q_OBJECT
public:
    explicit CameraView(QWidget* parent);
    ~CameraView() override;

    // The video thread.
    void on_local_video(unsigned char stream, const OrvixSdk::VideoFrame* frame) override;
    void on_remote_video(unsigned int uid, unsigned char stream, const OrvixSdk::VideoFrame& frame) override;

    void setLayoutMode(int mode);
    int layoutMode() const { return m_layoutMode; }
    int verticalStripWidth();
    void addUser(QSharedPointer<PUser> pUser);

    // For inspection.
    QList<QPointer<PeerView>> peerList() const { return m_peerList; }
    PeerView* teacherView() const { return m_teacherView; }
    CameraViewLayout* cameraLayout() const { return m_cameraLayout; }
    int firstVisible() const { return m_firstVisible; }
    int lastVisible() const { return m_lastVisible; }
    QPushButton* scrollButton(const char* objectName) const;
    QWidget* tileFrame() const { return m_tileFrame; }
    bool filtersRegistered() const { return m_filtersRegistered; }

signals:
    void signal_peerViewForward(QPointer<PeerView> view);
    void signal_peerViewDirectMove(QPointer<PeerView> peerView, QRect geometry);
    // A member's praise count changed (loaded from the service or a praise in class).
    void signal_userPraisedChanged(int uid, int count);

public slots:
    void onUserAdded(QList<QSharedPointer<PUser>> userList);
    void onUserDeleted(uint uid, bool visiable);
    void slotPeerLeaved(PeerView* peerView);
    void onPeerViewDragged(QPointer<PeerView> peerView);
    void onRestorePeerView(QPointer<PeerView> peerView);
    void onPeerViewReadyToRaise(QPointer<PeerView> peerView);
    void onPeerViewRaiseDone(QPointer<PeerView> peerView);
    void onPeerViewFallDone(QPointer<PeerView> peerView);
    void onPeerViewDirectMove(QPointer<PeerView> peerView, QRect geometry);
    void onLeftBtnClicked();
    void onUpBtnClicked();
    void onRightBtnClicked();
    void onDownBtnClicked();

private slots:
    void slotShowPlaceHolderBorder();
    void slotHidePlaceHolderBorder();

protected:
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PeerView* makePeerView(QSharedPointer<PUser> user);
    void updateTileBackdrop();
    void routeFrame(uint32_t uid, const OrvixSdk::VideoFrame& frame);
    void detachRoute(PeerView* tile);
    void appendTile(PeerView* tile);
    void insertTile(int index, PeerView* tile);
    void updateStripSize();
    void resetScrollWindow();
    void scrollBack();
    void scrollForward();
    int maxShown() const { return m_layoutMode == 1 ? 6 : 9; }
    bool hasBigHead(PeerView* tile) const;
    void setTileShown(int index, bool shown);
    void refreshLocalUid();
    QPushButton* backButton() const;
    QPushButton* forwardButton() const;

    QPushButton* m_leftScrollBtn = nullptr;
    QPushButton* m_rightScrollBtn = nullptr;
    QPushButton* m_upScrollBtn = nullptr;
    QPushButton* m_downScrollBtn = nullptr;
    CameraViewLayout* m_cameraLayout = nullptr;
    QBoxLayout* m_mainLayout = nullptr;
    // A plain widget: it draws nothing, and is painted under every tile's new picture.
    QWidget* m_tileFrame = nullptr;
    int m_layoutMode = 0;
    QPointer<PeerView> m_teacherView;
    QList<QPointer<PeerView>> m_peerList;
    int m_firstVisible = 0;
    int m_lastVisible = 8;
    int m_maxHeight = 0;
    int m_wheelRemainder = 0;
    bool m_filtersRegistered = false;

    // The frame-routing lock guards the routes (the tiles in strip order, as the video
    // thread sees them), the first-frame set and every change of a tile's member.
    std::mutex m_routeMutex;
    std::vector<PeerView*> m_routes;
    std::set<uint32_t> m_videoLoggedUids;
    std::atomic<uint32_t> m_localUid{0};
};

// The two-state button that hides and shows the members' videos during screen sharing.
class VideoHideBtn : public QFrame {
    Q_OBJECT
public:
    explicit VideoHideBtn(QWidget* parent);
    QPushButton* hideButton() const { return m_hideBtn; }
    QPushButton* showButton() const { return m_showBtn; }

signals:
    void signal_hideClicked(bool is_hide);

private:
    QPushButton* m_hideBtn = nullptr;
    QPushButton* m_showBtn = nullptr;
};

} // namespace VX
