#pragma once

#include "base/widgets/scalablewidget.h"
#include "kevrin/camera/peerfunctionview.h"
#include "kevrin/camera/peerviewarea.h"
#include "kevrin/model/user/puser.h"
#include "sdk/orvix/orvixsdk.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>
#include <QSize>

#include <atomic>
#include <functional>

class QBoxLayout;
class QFrame;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QMovie;
class QPropertyAnimation;
class QSpacerItem;
class QTimer;
class QVBoxLayout;

namespace VX {

class CustomRoundedProgressBar;
class PeerPraiseView;
class VideoDisplayGDIWidget;

// One member's video tile, in the camera strip (mode 0) or on the board (mode 1).
class PeerView : public ScalableWidget {
    Q_OBJECT
public:
    enum Mode { InStrip = 0, OnBoard = 1 };

    class PeerViewAnimation;

    PeerView(QSharedPointer<PUser> user, int orderIndex, int stripMode, QWidget* parent);
    ~PeerView() override;

    // Sizes. Board tiles are kept in units of a 1487-wide reference canvas, strip tiles in
    // units of a 1920-wide screen; heights are width x 3 / 4.
    static QSize defaultTileSize();
    static QSize stripTileSize(QWidget* widget);
    static QSize tileSizeForCanvas(const QSize& referenceSize);
    static QSize toReferenceSize(const QSize& size);
    QSize fitToStripWidth(const QSize& size) const;

    // How long a raised hand shows, in ms; tests shorten it.
    static int& handupDurationMs();
    // A shown picture that gets no frame for this long gives way to the avatar again (the
    // member's camera stopped, or its stream is lost); tests shorten it.
    static int& pictureStallMs();
    // While held (a paused replay) no frames come and the last picture stands; released, the
    // stall time counts anew.
    void setPictureHeld(bool held);
    QMovie* handupMovie() const { return m_handupMovie; }
    bool isHandupShown() const;

    // The contest team of a member (-1: none); empty until the contests register it.
    static std::function<int(uint32_t uid)>& pkGroupOf();

    void setUser(QSharedPointer<PUser> user);
    OrvixSdk::UserInfo userInfo() const;
    QSharedPointer<PUser> userPointer() const { return m_pUser; }
    // The member's uid as the video thread reads it; changed only under the strip's lock.
    uint32_t frameUid() const { return m_frameUid.load(); }
    Mode GetMode() const { return mode_; }
    int orderIndex() const { return m_orderIndex; }
    int stripMode() const { return m_stripMode; }
    bool usesTeacherKey() const { return m_teacherKey; }
    uint32_t lastUserState() const { return last_user_state_; }
    void setLastUserState(uint32_t state) { last_user_state_ = state; }
    int videoEnabled() const { return m_videoEnabled; }
    PeerViewArea::PeerViewAreaPosition areaPosition() const { return m_postion; }

    // Video thread.
    void onVideoFrame(const OrvixSdk::VideoFrame& frame);

    void setAudioLevel(int level);
    void showHandUp();
    void SetPraiseCount(int count);
    void setPKGroup(int group);
    void adjustControlsState();
    void showTeacherLeft();
    void setVideoEnabled(int enabled);
    void setStripLayout(int stripMode, int dockLineY);
    void reparentFunctionBar();
    void playAppearAnimation();
    void playHideAnimation();
    void removeAndDelete();
    bool getMoveableState() const;

    // Placement on the board.
    bool SetMode(Mode mode);
    bool canBigHead();
    void fallToBoard();
    void fallInAreaPosition();
    void raiseToCameraView();
    void moveToSyncGeometry(const QRect& rect);
    void scaleGeometry(const QSize& newSize, const QSize& oldSize);
    void scaleSize(const QSize& newSize, const QSize& oldSize);
    void changeResolutionRatio(const QSize& size);
    void liftToWindow();
    void moveIntoParent(QWidget* parent);
    void setRaiseTarget(const QRect& rect);
    void setMicStateToLast();
    void openMicIfMovable();
    void layoutNameLabel(int width);

    // Called first thing when the tile is destroyed: the strip takes it out of its frame
    // routing under its lock, so the video thread never reaches a tile being destroyed.
    void setRoutingDetach(std::function<void(PeerView*)> detach) { m_routingDetach = std::move(detach); }

    PeerViewAnimation* animation() const { return m_animation; }
    PeerFunctionView* functionView() const { return m_functionView; }
    PeerPraiseView* praiseView() const { return m_praiseView; }
    VideoDisplayGDIWidget* videoWidget() const { return m_videoWidget; }
    // The avatar stands in for the picture; the note says the picture is on its way back.
    bool isAvatarShown() const;
    bool isReconnectingShown() const;
    CustomRoundedProgressBar* volumeBar() const { return m_volumeBar; }
    // While the picture shows, what lies over it (name, title, icons, meter, praise count) is
    // drawn by the picture widget from one pixmap, drawn again when any of it changes, and the
    // widgets that hold it are hidden: a new picture repaints one widget. Over the avatar,
    // and while a praise plays, they show as widgets.
    bool isOverlayPainted() const;
    // The one opaque colour a holder of tiles shows under them (invalid: none, or not one
    // colour); its tiles cut their pictures' corners onto it and so are opaque.
    static void setBackdropOf(QWidget* holder, const QColor& color);

    void onMoveIn() override;
    void onMoveOut() override;
    void updateCornerCursor(QMouseEvent* event) override;
    bool isScaling() const override;
    bool canScale() const override;

signals:
    void signal_showVideo();
    void signal_dragged(PeerView* peer_view);
    void signal_restorePos(PeerView* peer_view);
    void signal_readyForRaise(PeerView* peer_view);
    void signal_raiseDone(PeerView* peerView);
    void signal_fallDone(PeerView* peerView);
    void removed();
    void signal_directMove(PeerView* view, QRect geometry);
    void signal_appearAnimationFinsihed();
    void signalPeerLeaved(PeerView* view);

public slots:
    void onRaiseAniFinished();
    void onFallAniFinished();
    void onHideAniFinished();
    void onScaled();
    void slotUserDataChanged(uint32_t uid, PUser::ChangeTypes types, QVariant);
    void onReportEchoClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void initUser(QSharedPointer<PUser> user);
    void storeUser(QSharedPointer<PUser> user);
    void makeFunctionView();
    void buildControls();
    void hideOverlayControls();
    void updateAfkIcon();
    void updateDeviceAuthLabel();
    void showDeviceAuthLabel(const QString& name, const QSize& size);
    void showVideoOnGui();
    void hideVideo();
    void checkPictureStall();
    void showReconnecting(bool shown);
    void placeOverlay();
    void takeBackdrop();
    void updateOverlay();
    void renderOverlay();
    void updatePictureWanted();
    void updateMovable();
    void takeAreaPosition();
    bool animationRunning() const;
    void centre(QWidget* widget);
    void leave();

    bool m_teacherKey = false;
    Mode mode_ = InStrip;
    int m_videoEnabled = 0;
    VideoDisplayGDIWidget* m_videoWidget = nullptr;
    QFrame* m_defaultAvatar = nullptr;
    QWidget* m_overlay = nullptr;
    QFrame* m_teacherLeaveAvatar = nullptr;
    QLabel* m_nameLabel = nullptr;
    PeerIconView* m_handupIcon = nullptr;
    PeerIconView* m_authorizeIcon = nullptr;
    PeerIconView* m_authorizePenIcon = nullptr;
    PeerIconView* m_micOnIcon = nullptr;
    PeerIconView* m_micOffIcon = nullptr;
    PeerIconView* m_pkIcon = nullptr;
    CustomRoundedProgressBar* m_volumeBar = nullptr;
    PeerPraiseView* m_praiseView = nullptr;
    QPointer<PeerFunctionView> m_functionView;
    PeerIconView* m_groupIcon = nullptr;
    QLabel* m_titleLabel = nullptr;
    QVBoxLayout* m_mainVBoxLayout = nullptr;
    QHBoxLayout* m_topHBoxLayout = nullptr;
    QHBoxLayout* m_btmHBoxLayout = nullptr;
    QVBoxLayout* m_btmLeftVBoxLayout = nullptr;
    QVBoxLayout* m_btmCenterVLayout = nullptr;
    QHBoxLayout* m_btmCenterBtmHLayout = nullptr;
    PeerViewAnimation* m_animation = nullptr;
    PeerViewArea::PeerViewAreaPosition m_postion;
    int m_orderIndex = 0;
    int m_stripMode = 0;
    uint32_t last_user_state_ = 0;
    QLabel* m_afkIcon = nullptr;
    QLabel* m_authStateLabel = nullptr;
    QLabel* m_bottomLabel = nullptr;
    QSharedPointer<PUser> m_pUser;
    QLabel* m_handupLabel = nullptr;
    QMovie* m_handupMovie = nullptr;
    QTimer* m_handupTimer = nullptr;
    QLabel* m_handupBgLabel = nullptr;
    bool m_holdsPosition = false;
    std::function<void(PeerView*)> m_routingDetach;

    // Read by the video thread: the member's uid, and whether the next frame should bring
    // the picture up (member on stage, picture not shown yet). Written on the GUI thread.
    std::atomic<uint32_t> m_frameUid{0};
    std::atomic<bool> m_pictureWanted{false};
    // When the last frame came (steady clock, ms), and the GUI thread's look at it while the
    // picture shows.
    std::atomic<qint64> m_lastFrameMs{0};
    bool m_pictureHeld = false;
    QTimer* m_pictureWatch = nullptr;
    // Over the avatar while the member's picture stalled and is awaited back.
    QLabel* m_reconnectingLabel = nullptr;
    // The picture widget draws what lies over the picture (placeOverlay).
    bool m_overlayPainted = false;
    bool m_overlayQueued = false;
    QPointer<QWidget> m_praiseAnimation;
};

class PeerView::PeerViewAnimation : public QObject {
    Q_OBJECT
public:
    explicit PeerViewAnimation(QObject* tile);

    void fall(const QRect& rect);
    void raise();
    void move(const QRect& rect);
    void stop();
    void setRaiseTarget(const QRect& rect);
    void appear();
    void hide();
    bool isRunning() const { return m_running; }

    // Durations in ms; tests shorten them.
    static int& moveDurationMs();
    static int& appearDurationMs();
    static int& fadeDurationMs();
    static int& foldDurationMs();

signals:
    void fallAniFinished();
    void raiseAniFinished();
    void moveAniFinished();
    void appearedAniFinished();
    void hideAniFinished();

private slots:
    void onHidingOpacityAniFinished();

private:
    QPropertyAnimation* geometryAnimation(QPropertyAnimation*& slot, void (PeerViewAnimation::*finished)());
    QGraphicsOpacityEffect* effect();
    void dropEffect();

    PeerView* m_peerView = nullptr;
    bool m_running = false;
    QPropertyAnimation* m_fallAnimation = nullptr;
    QPropertyAnimation* m_raiseAnimation = nullptr;
    QPropertyAnimation* m_moveAnimation = nullptr;
    QPropertyAnimation* m_appearAnimation = nullptr;
    QPropertyAnimation* m_foldWidthAnimation = nullptr;
    QPropertyAnimation* m_foldHeightAnimation = nullptr;
    QPropertyAnimation* m_fadeOutAnimation = nullptr;
    QRect m_raiseTarget;
};

} // namespace VX
