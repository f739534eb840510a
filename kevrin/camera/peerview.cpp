/*
 * Keeps a member's tile in step with the member's state, the incoming frames and the pointer.
 * Frames enter through onVideoFrame, and a queued signal has the GUI thread bring the picture up;
 * a timer brings the avatar back when they stop. updatePictureWanted has to publish its flag again
 * before a hidden picture can return. SetMode switches between strip and board, geometry
 * animations carry the tile across, and m_holdsPosition records a board place still owed to
 * PeerViewArea. Name, icons and praise are live widgets over the avatar but a rendered pixmap over
 * the picture, so changes to them must end in updateOverlay or placeOverlay.
 */
#include "kevrin/camera/peerview.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "base/widgets/customroundedprogressbar.h"
#include "base/widgets/toastwidget.h"
#include "base/widgets/video/videodisplaygdiwidget.h"
#include "kevrin/camera/peerfunctionview.h"
#include "kevrin/camera/praise/peerpraiseview.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"
#include "sdk/orvix/steadyclock.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace VX {

namespace {

using OrvixSdk::steadyMs;

// Sizes are kept as proportions of two references: a board tile is 320 wide on a canvas of 1487, a
// strip tile 180 wide on a screen of 1920. A canvas of 2974 therefore gives a board tile of
// 640x480.
constexpr int kReferenceTileWidth = 320;
constexpr int kReferenceCanvasWidth = 1487;
constexpr int kReferenceStripTileWidth = 180;
constexpr int kReferenceScreenWidth = 1920;
// The bar along the bottom with the member's name.
constexpr int kNameBarHeight = 30;
const char* const kHeadStateFailed = "PStageManager::getInstance()->setUserHeadState failed";

// The height is cut, not rounded: 180 gives 135, but 215 gives 161 (161.25). Sizes that go through
// here lose any other aspect ratio.
QSize fourByThree(int width)
{
    return QSize(width, width * 3 / 4);
}

// The canvas width of the open class window; 0 without one (or without a canvas).
int canvasWidth()
{
    ClassroomWindowAccess* window = currentClassroomWindow();
    return window ? qMax(0, window->getCanvasSize().width()) : 0;
}

// False as well while there is no local user, so the teacher's paths stay closed until one is
// known.
bool localIsTeacher()
{
    const QSharedPointer<PUser> local = PUserManager::getInstance()->getLocalUser();
    return local && local->isTeacher();
}

int courseBoard()
{
    const QSharedPointer<PCourse> course = PCourseManager::getInstance()->getCurrentCourse();
    return course ? course->getInfo().board : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Sizes

QSize PeerView::defaultTileSize()
{
    const int cw = canvasWidth();
    if (cw <= 0)
        return QSize(kReferenceTileWidth, 240);
    // Multiplied before dividing, or the integer quotient would be 0 on canvases narrower than the
    // reference. A canvas of 1000 gives 320000 / 1487 = 215, so 215x161.
    return fourByThree(cw * kReferenceTileWidth / kReferenceCanvasWidth);
}

// Follows the width of the screen, not the canvas, so strip tiles keep their size when the class
// window is resized. A screen 2560 wide gives 240x180; without a widget the answer is the plain
// 180x135.
QSize PeerView::stripTileSize(QWidget* widget)
{
    if (!widget)
        return QSize(kReferenceStripTileWidth, 135);
    QScreen* screen = widget->screen();
    // A widget without a screen is measured on the primary one, and with no screen at all the
    // reference width stands in, which gives 180x135 again.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int sw = screen ? screen->geometry().width() : kReferenceScreenWidth;
    return fourByThree(kReferenceStripTileWidth * sw / kReferenceScreenWidth);
}

// Turns a size given for the reference canvas into one for the present canvas. Just the width
// counts: 640x360 on a canvas of 1487 becomes 640x480. Without a canvas the size comes back as it
// was, its height included.
QSize PeerView::tileSizeForCanvas(const QSize& referenceSize)
{
    if (referenceSize.isEmpty())
        return defaultTileSize();
    const int cw = canvasWidth();
    if (cw <= 0)
        return referenceSize;
    return fourByThree(cw * referenceSize.width() / kReferenceCanvasWidth);
}

// The inverse of tileSizeForCanvas, though not exact, since both directions cut fractions: 320 on
// a canvas of 1000 becomes 215, and 215 comes back as 319.
QSize PeerView::toReferenceSize(const QSize& size)
{
    const int cw = canvasWidth();
    if (cw <= 0)
        return size;
    return fourByThree(size.width() * kReferenceCanvasWidth / cw);
}

// Shrinks a size that is wider than a strip tile and keeps its proportions; it does not enlarge.
// With a strip tile 120 wide, 150x28 becomes 120x22, and with one 180 wide it stays 150x28.
QSize PeerView::fitToStripWidth(const QSize& size) const
{
    if (!parentWidget())
        return size;
    const QSize strip = stripTileSize(parentWidget()->window());
    if (strip.width() >= size.width() || size.width() <= 0)
        return size;
    const float ratio = float(strip.width()) / float(size.width());
    return QSize(strip.width(), int(float(size.height()) * ratio));
}

std::function<int(uint32_t)>& PeerView::pkGroupOf()
{
    // Empty until someone assigns a lookup through the returned reference; calling an empty
    // std::function throws, so showEvent tests it first.
    static std::function<int(uint32_t)> lookup;
    return lookup;
}

// ---------------------------------------------------------------------------
// Construction

PeerView::PeerView(QSharedPointer<PUser> user, int orderIndex, int stripMode, QWidget* parent)
    : ScalableWidget(defaultTileSize(), parent)
    , m_orderIndex(orderIndex)
    , m_stripMode(stripMode)
{
    // Made in the constructor body, where the object already counts as a PeerView, so the
    // qobject_cast in the animation's constructor finds the tile.
    m_animation = new PeerViewAnimation(this);
    const int board = courseBoard();
    VXLOG_INFO("", board);
    setAttribute(Qt::WA_TranslucentBackground);
    // The teacher's tile exists before the teacher is known, registered under uid 0.
    m_teacherKey = user && user->isTeacher();
    // A teacher's tile just keeps the user here. The button bar, the enabled picture and the
    // connection to the user's changes come later with setUser, while other members get them at
    // once from initUser.
    if (user && user->isTeacher())
        storeUser(user);
    else
        initUser(user);
    // Undoes what initUser may have set through setVideoEnabled: a new tile cannot be dragged
    // until a later updateMovable, for instance from SetMode, allows it.
    setMovable(false);

    m_defaultAvatar = new QFrame(this);
    // Any strip mode other than 0 takes the black variant; the style is matched by object name.
    m_defaultAvatar->setObjectName(m_stripMode ? QStringLiteral("PeerViewDefaultAvatarBlack")
                                               : QStringLiteral("PeerViewDefaultAvatarWhite"));
    m_defaultAvatar->installEventFilter(this);
    // Exists on a tile built for a teacher and stays null on others, hence the null checks
    // wherever it is used.
    if (m_pUser && m_pUser->isTeacher()) {
        m_teacherLeaveAvatar = new QFrame(this);
        m_teacherLeaveAvatar->setObjectName(m_stripMode ? QStringLiteral("PeerTeacherLeaveAvatarBlack")
                                                        : QStringLiteral("PeerTeacherLeaveAvatarWhite"));
    }

    m_videoWidget = new VideoDisplayGDIWidget(this);
    m_videoWidget->setRenderSizeHint(stripTileSize(parent ? parent->window() : nullptr));
    m_videoWidget->setAttribute(Qt::WA_TranslucentBackground);

    // What lies over the picture: shown as widgets over the avatar; over the picture the
    // picture widget draws them from one pixmap (see placeOverlay). Plain widgets where
    // nothing is drawn. The picture widget takes the pointer where the overlay would.
    m_overlay = new QWidget(this);
    // Without tracking, moves arrive just while a button is held, and the cursor at the corners
    // could not change on a mere hover. The picture widget needs the same, as it takes the pointer
    // while the overlay is parked.
    m_overlay->setMouseTracking(true);
    m_overlay->installEventFilter(this);
    m_overlay->hide();
    m_videoWidget->setMouseTracking(true);
    m_videoWidget->installEventFilter(this);

    // The layout holds the picture widget alone. Avatars, overlay and notes are placed by hand in
    // resizeEvent, centre and placeOverlay.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_videoWidget);
    m_videoWidget->hide();

    // Has to come after m_overlay exists, because the controls are its children, and before
    // adjustControlsState, which writes to them.
    buildControls();
    setFixedSize(stripTileSize(parent ? parent->window() : nullptr));
    setKeepInsideTop(false);

    adjustControlsState();

    // A child of the picture widget, so it disappears together with the picture. It is created
    // after adjustControlsState has already run placeOverlay once, which skips null widgets; the
    // placeOverlay call below puts it in position.
    m_bottomLabel = new QLabel(m_videoWidget);
    m_bottomLabel->setObjectName(QStringLiteral("PeerBottomLabel"));
    m_bottomLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bottomLabel->setFixedSize(width(), kNameBarHeight);
    m_bottomLabel->move(0, height() - kNameBarHeight);
    if (m_praiseView) {
        connect(m_praiseView, &PeerPraiseView::animationStarted, this, [this] {
            // The animation plays over the picture as a widget of its own; the overlay goes
            // back to widgets until it is over.
            m_praiseAnimation = m_praiseView->praiseAnimation();
            // Queued, so the overlay is placed again after the animation's destructor has finished
            // and not from inside it.
            if (m_praiseAnimation)
                connect(m_praiseAnimation, &QObject::destroyed, this, &PeerView::placeOverlay, Qt::QueuedConnection);
            placeOverlay();
        });
    }
    placeOverlay();

    // Queued because onVideoFrame emits the signal from the thread that delivers frames, while
    // widgets may be touched on the GUI thread only.
    connect(this, &PeerView::signal_showVideo, this, &PeerView::showVideoOnGui, Qt::QueuedConnection);
    // Repeats while the picture is up: showVideoOnGui starts it, and hiding the picture stops it.
    m_pictureWatch = new QTimer(this);
    connect(m_pictureWatch, &QTimer::timeout, this, &PeerView::checkPictureStall);
    connect(m_animation, &PeerViewAnimation::raiseAniFinished, this, &PeerView::onRaiseAniFinished);
    connect(m_animation, &PeerViewAnimation::fallAniFinished, this, &PeerView::onFallAniFinished);
    connect(m_animation, &PeerViewAnimation::hideAniFinished, this, &PeerView::onHideAniFinished);
    connect(m_animation, &PeerViewAnimation::appearedAniFinished, this, &PeerView::signal_appearAnimationFinsihed);
    connect(this, &MoveableWidget::moveToBoudingUpper, this, &PeerView::liftToWindow);
    // After a resize by hand the new size goes to changeResolutionRatio, which has an effect on
    // the local member's own tile.
    connect(this, &ScalableWidget::geometryChanged, this, &PeerView::onScaled);
    // Comes last, as the value depends on the user and on the picture widget being hidden. From
    // here on a frame can bring the picture up.
    updatePictureWanted();
}

PeerView::~PeerView()
{
    // Runs in the destructor body, before any member is gone, so the callee still gets a whole
    // tile to detach.
    if (m_routingDetach)
        m_routingDetach(this);
}

// Swaps the member and publishes the uid for frames, 0 for none. Dropping the old connections
// first keeps a former member's changes away, and setting the same member twice does not connect
// the slot twice.
void PeerView::storeUser(QSharedPointer<PUser> user)
{
    if (m_pUser)
        disconnect(m_pUser.data(), nullptr, this, nullptr);
    m_pUser = user;
    m_frameUid.store(user ? user->getInfo().uid : 0);
}

// The user is stored first because the button bar is built from m_pUser. With a null user neither
// the bar nor the connection is made.
void PeerView::initUser(QSharedPointer<PUser> user)
{
    storeUser(user);
    setVideoEnabled(1);
    makeFunctionView();
    if (m_pUser)
        connect(m_pUser.data(), &PUser::sigDataChanged, this, &PeerView::slotUserDataChanged);
}

// Builds a button bar for the present member, on the teacher's machine only. The handlers below
// capture the uid by value, so a bar stays bound to the member it was made for and a new member
// needs a new bar.
void PeerView::makeFunctionView()
{
    if (!localIsTeacher() || !m_pUser)
        return;
    if (m_functionView)
        m_functionView->destroyLater();
    auto* bar = new PeerFunctionView(int(m_pUser->getInfo().identity), this, window());
    // The qualified call goes past the bar's own hide slot and hides the widget directly.
    bar->QWidget::hide();
    m_functionView = bar;
    const uint32_t uid = m_pUser->getInfo().uid;
    // The click handlers pass the wish to a manager and leave the tile's icons alone; those follow
    // when the member's data change reaches slotUserDataChanged. With the tile as context object
    // the connections end when it is destroyed.
    connect(bar, &PeerFunctionView::stageButtonClicked, this,
            [uid](bool on) { PStageManager::getInstance()->setUserStage(uid, on); });
    connect(bar, &PeerFunctionView::microphoneButtonClicked, this,
            [uid](bool on) { PUserManager::getInstance()->setUserMicState(uid, on); });
    connect(bar, &PeerFunctionView::reportEchoButtonClicked, this, &PeerView::onReportEchoClicked);
    connect(bar, &PeerFunctionView::authorizeAllButtonClicked, this,
            [uid](bool on) { PStageManager::getInstance()->setUserAuthorizeState(uid, on); });
    connect(bar, &PeerFunctionView::authorizePenButtonClicked, this,
            [uid](bool on) { ZoneFrameWrapper::getInstance()->SetUserPenState(uid, on); });
    connect(bar, &PeerFunctionView::givePraisingButtonClicked, this, [this] {
        // Null for members who were not students when the tile was built.
        if (m_praiseView)
            m_praiseView->praise();
    });
    connect(bar, &PeerFunctionView::closeAllMicrophonesButtonClicked, this, [this] {
        // Works on the room and not on this tile's member: the zone frame gets the room's setting,
        // and the user manager is called with uid 0 in place of the member's uid.
        ToastWidget::showToast(this, uiText("IDS_CLOSE_MICROPHONE_ON"), 1000);
        ZoneFrameWrapper::getInstance()->SetRoomAllMicOpen(false);
        PUserManager::getInstance()->setUserMicState(0, false);
    });
    connect(bar, &PeerFunctionView::openAllMicrophonesButtonClicked, this, [this] {
        ToastWidget::showToast(this, uiText("IDS_OPEN_MICROPHONE_ON"), 1000);
        ZoneFrameWrapper::getInstance()->SetRoomAllMicOpen(true);
        PUserManager::getInstance()->setUserMicState(0, true);
    });
    bar->setAlignRight(m_stripMode == 1);
    // With a total of 0 there is nothing to give and the button is left out. slotUserDataChanged
    // decides again when praise changes.
    bar->setButtonVisible(PeerFunctionView::GivePraisingButton,
                          PUserManager::getInstance()->getPraiseTotalCount() != 0);
}

void PeerView::buildControls()
{
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("PeerTitleLabel"));
    m_groupIcon = new PeerIconView(QSize(16, 16), m_overlay);
    m_groupIcon->setIconName(QStringLiteral("PeerGroupLabel"));
    m_groupIcon->hide();
    m_nameLabel = new QLabel(m_overlay);
    m_nameLabel->setObjectName(QStringLiteral("PeerViewNameLabel"));
    m_nameLabel->setFixedWidth(80);
    m_nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    const auto icon = [this](const char* name) {
        auto* v = new PeerIconView(QSize(16, 16), m_overlay);
        v->setIconName(QString::fromLatin1(name));
        return v;
    };
    m_handupIcon = icon("HandupIcon");
    m_authorizeIcon = icon("AuthorizeIcon");
    m_authorizePenIcon = icon("AuthorizePenIcon");
    m_micOnIcon = icon("MicrophoneOnIcon");
    m_micOffIcon = icon("MicrophoneOffIcon");
    m_pkIcon = new PeerIconView(QSize(16, 16), m_overlay);
    m_pkIcon->hide();

    m_volumeBar = new CustomRoundedProgressBar(m_overlay);
    // The same range that setAudioLevel clamps its values to.
    m_volumeBar->setRange(0, 100);
    m_volumeBar->setFixedSize(16, 50);
    m_volumeBar->setDirection(CustomProgressBar::BottomToTop);
    m_volumeBar->setBlockWidth(3);
    m_volumeBar->setSpacing(3);
    m_volumeBar->setShowEmptyBlocks(false);

    // Hidden explicitly, because children that were never hidden would appear together with the
    // overlay. adjustControlsState then shows those that fit the member.
    hideOverlayControls();

    m_mainVBoxLayout = new QVBoxLayout(m_overlay);
    m_mainVBoxLayout->setObjectName(QStringLiteral("m_mainVBoxLayout"));
    m_mainVBoxLayout->setSpacing(6);
    m_mainVBoxLayout->setContentsMargins(4, 2, 5, 5);
    m_topHBoxLayout = new QHBoxLayout;
    m_topHBoxLayout->setObjectName(QStringLiteral("m_topHBoxLayout"));
    m_topHBoxLayout->setSpacing(2);
    m_topHBoxLayout->addWidget(m_groupIcon);
    m_topHBoxLayout->addWidget(m_titleLabel);
    m_topHBoxLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Adding this row to the overlay's layout also makes m_titleLabel a child of m_overlay,
    // although it was created on the tile. renderOverlay relies on that, as it draws the overlay's
    // children.
    m_mainVBoxLayout->addLayout(m_topHBoxLayout);
    // The expanding spacer takes the spare height and so holds the title row at the top and the
    // bottom row at the lower edge. The spacers in the two bottom columns do the same for their
    // contents.
    m_mainVBoxLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* bottom = new QWidget(m_overlay);
    m_btmHBoxLayout = new QHBoxLayout(bottom);
    m_btmHBoxLayout->setObjectName(QStringLiteral("m_btmHBoxLayout"));
    m_btmHBoxLayout->setContentsMargins(0, 0, 0, 0);
    m_btmHBoxLayout->setSpacing(0);
    m_btmLeftVBoxLayout = new QVBoxLayout;
    m_btmLeftVBoxLayout->setObjectName(QStringLiteral("m_btmLeftVBoxLayout"));
    m_btmLeftVBoxLayout->setSpacing(2);
    m_btmLeftVBoxLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_btmLeftVBoxLayout->addWidget(m_volumeBar);
    m_btmLeftVBoxLayout->addWidget(m_micOnIcon);
    m_btmLeftVBoxLayout->addWidget(m_micOffIcon);
    m_btmCenterVLayout = new QVBoxLayout;
    m_btmCenterVLayout->setObjectName(QStringLiteral("m_btmCenterVLayout"));
    m_btmCenterVLayout->setSpacing(0);
    m_btmCenterVLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_btmCenterBtmHLayout = new QHBoxLayout;
    m_btmCenterBtmHLayout->setObjectName(QStringLiteral("m_btmCenterBtmHLayout"));
    m_btmCenterBtmHLayout->setSpacing(10);
    m_btmCenterBtmHLayout->addWidget(m_nameLabel);
    m_btmCenterBtmHLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_btmCenterBtmHLayout->addWidget(m_authorizeIcon);
    m_btmCenterBtmHLayout->addWidget(m_authorizePenIcon);
    m_btmCenterBtmHLayout->addWidget(m_pkIcon);
    m_btmCenterVLayout->addLayout(m_btmCenterBtmHLayout);
    m_btmHBoxLayout->addLayout(m_btmLeftVBoxLayout);
    m_btmHBoxLayout->addLayout(m_btmCenterVLayout);
    m_mainVBoxLayout->addWidget(bottom);
    // Not part of any layout, so it keeps the overlay's top left corner.
    m_handupIcon->move(0, 0);

    // The praise view is a child of the tile, not of the overlay; placeOverlay, renderOverlay and
    // resizeEvent therefore handle it separately. It lets the mouse through so that it does not
    // block dragging.
    if (m_pUser && m_pUser->isStudent()) {
        m_praiseView = new PeerPraiseView(m_pUser->getInfo().uid, this);
        m_praiseView->resize(size());
        m_praiseView->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_praiseView->show();
    }
}

// Title, group icon and PK icon are not in the list and keep their state.
void PeerView::hideOverlayControls()
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_nameLabel, m_handupIcon, m_authorizeIcon, m_authorizePenIcon,
                                                      m_micOnIcon, m_micOffIcon, m_volumeBar})
        w->hide();
}

// ---------------------------------------------------------------------------
// The member

void PeerView::setUser(QSharedPointer<PUser> user)
{
    if (user) {
        storeUser(user);
        setVideoEnabled(1);
        if (m_teacherLeaveAvatar)
            m_teacherLeaveAvatar->hide();
        // The avatar shows until a frame arrives; updatePictureWanted at the end lets that frame
        // bring the picture up.
        m_defaultAvatar->show();
        makeFunctionView();
        connect(m_pUser.data(), &PUser::sigDataChanged, this, &PeerView::slotUserDataChanged);
    } else {
        OrvixSdk::UserInfo waiting;
        waiting.identity = OrvixSdk::IDENTITY_TEACHER;
        storeUser(QSharedPointer<PUser>(new PUser(waiting)));
    }
    adjustControlsState();
    updatePictureWanted();
}

OrvixSdk::UserInfo PeerView::userInfo() const
{
    return m_pUser ? m_pUser->getInfo() : OrvixSdk::UserInfo();
}

// Writes the member's whole state to title, icons and button bar, where slotUserDataChanged
// touches just the changed parts. It can be repeated at will, since it sets everything from
// getInfo.
void PeerView::adjustControlsState()
{
    if (!m_pUser) {
        VXLOG_INFO(QStringLiteral("\"m_pUser.isNull\"=%1").arg(QStringLiteral("m_pUser.isNull")));
        return;
    }
    const OrvixSdk::UserInfo info = m_pUser->getInfo();
    // The role decides before the group: a teacher or an assistant who has a group name still gets
    // the role's title. If no case fits, the label keeps its text, which is empty on a new tile,
    // and an empty label is hidden.
    if (info.identity == OrvixSdk::IDENTITY_TEACHER) {
        m_titleLabel->setText(uiText("IDS_MAIN_SPEAKER"));
        m_titleLabel->setStyleSheet(QStringLiteral("QLabel{background:#03B5AD;border-radius: 4px;}"));
    } else if (info.identity == OrvixSdk::IDENTITY_ASSISTANT) {
        m_titleLabel->setText(uiText("IDS_ASSISTANT"));
        m_titleLabel->setStyleSheet(QStringLiteral("QLabel{background:#FF9C63;border-radius: 4px;}"));
    } else if (!info.group_name.empty()) {
        m_titleLabel->setText(QString::fromStdString(info.group_name));
        m_titleLabel->setStyleSheet(QStringLiteral("QLabel{background:rgba(0, 0, 0, 0.36);border-radius: 4px;}"));
    }
    const QFont font = m_titleLabel->font();
    // A QFont is set either in pixels or in points and reports -1 for the other, so the maximum
    // picks the one in use. The width allows one full em per character plus 6: a size of 12 and 4
    // characters give 54.
    const int m = qMax(font.pixelSize(), int(font.pointSize()));
    m_titleLabel->setFixedSize(m * m_titleLabel->text().size() + 6, 15);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setVisible(!m_titleLabel->text().isEmpty());

    layoutNameLabel(width());
    m_nameLabel->show();
    const bool mic = info.state_bits & OrvixSdk::USER_STATE_MIC;
    m_micOnIcon->setVisible(mic);
    m_volumeBar->setVisible(mic);
    m_micOffIcon->setVisible(!mic);
    // A teacher's tile keeps both icons as they were, hidden since buildControls.
    if (m_pUser->isStudent() || m_pUser->isAssistant()) {
        m_authorizeIcon->setVisible(info.state_bits & OrvixSdk::USER_STATE_AUTH);
        m_authorizePenIcon->setVisible(info.state_bits & OrvixSdk::USER_STATE_PEN);
    }
    // The buttons show the member's real state, so one whose request had no effect falls back to
    // it here.
    if (m_functionView) {
        m_functionView->setStageChecked(info.state_bits & OrvixSdk::USER_STATE_STAGE);
        m_functionView->setMicrophoneChecked(mic);
        m_functionView->setAuthorizeAllChecked(info.state_bits & OrvixSdk::USER_STATE_AUTH);
        m_functionView->setAuthorizePenChecked(info.state_bits & OrvixSdk::USER_STATE_PEN);
    }
    placeOverlay();
}

// Gives the name what is left beside the icon and margins, for example 180 - (16 + 25) = 139 on a
// strip tile, and shortens it with an ellipsis where needed. The width is passed in because
// SetMode calls this for the size the tile is about to take.
void PeerView::layoutNameLabel(int width)
{
    if (!m_pUser)
        return;
    const QString nick = QString::fromStdString(m_pUser->getInfo().nick_name);
    // Read before setFixedWidth, since the branches below depend on whether the label became
    // narrower.
    const int previous = m_nameLabel->width();
    const int w = width - (m_handupIcon->width() + 25);
    m_nameLabel->setFixedWidth(qMax(0, w));
    const QFontMetrics metrics(m_nameLabel->font());
    // A narrower label may cut a name that used to fit, so it is measured again. A label that did
    // not shrink needs work only if its text differs from the full name, which means it was
    // shortened or is out of date.
    if (w < previous) {
        if (metrics.horizontalAdvance(nick) > w)
            m_nameLabel->setText(metrics.elidedText(nick, Qt::ElideRight, w));
        else if (m_nameLabel->text() != nick)
            m_nameLabel->setText(nick);
    } else if (m_nameLabel->text() != nick) {
        m_nameLabel->setText(metrics.elidedText(nick, Qt::ElideRight, w));
    }
    updateOverlay();
}

// Applies the parts that the flags name. Several flags can come in one call, so the blocks are
// independent ifs, and the final updateOverlay covers them with one redraw.
void PeerView::slotUserDataChanged(uint32_t uid, PUser::ChangeTypes types, QVariant)
{
    const int typesValue = int(types);
    VXLOG_INFO("", typesValue, uid);
    if (!m_pUser || uid != m_pUser->getInfo().uid)
        return;
    const OrvixSdk::UserInfo info = m_pUser->getInfo();
    if (types & PUser::VisibleChanged) {
        // A member who turned invisible ends the handling here: the tile hides and reports itself,
        // and the other flags of this call are not looked at.
        if (!m_pUser->isVisible()) {
            hide();
            emit signalPeerLeaved(this);
            return;
        }
    }
    if (types & PUser::StageChanged) {
        if (m_functionView)
            m_functionView->setStageChecked(m_pUser->isOnStage());
        // Leaving the stage hides the picture at once. Coming back shows nothing by itself:
        // updatePictureWanted, called after hideVideo because it reads the hidden state, lets the
        // next frame do it.
        if (!m_pUser->isOnStage())
            hideVideo();
        if (m_teacherLeaveAvatar)
            m_teacherLeaveAvatar->hide();
        updatePictureWanted();
    }
    if (types & PUser::MicChanged) {
        const bool mic = m_pUser->isMicOn();
        m_micOnIcon->setVisible(mic);
        m_volumeBar->setVisible(mic);
        m_micOffIcon->setVisible(!mic);
        if (m_functionView)
            m_functionView->setMicrophoneChecked(mic);
    }
    if (types & PUser::AuthChanged) {
        m_authorizeIcon->setVisible(m_pUser->isAuthorized());
        if (m_functionView)
            m_functionView->setAuthorizeAllChecked(m_pUser->isAuthorized());
    }
    if (types & PUser::PenChanged) {
        m_authorizePenIcon->setVisible(m_pUser->isPenEnabled());
        adjustControlsState();
        if (m_functionView)
            m_functionView->setAuthorizePenChecked(m_pUser->isPenEnabled());
    }
    if (types & PUser::AFKChanged)
        updateAfkIcon();
    if (types & PUser::DevAuthChanged)
        updateDeviceAuthLabel();
    if (types & (PUser::PraiseCountChanged | PUser::Praised)) {
        if (m_functionView)
            m_functionView->setButtonVisible(PeerFunctionView::GivePraisingButton,
                                             PUserManager::getInstance()->getPraiseTotalCount() != 0);
        // The count is set before setPraised runs, so the view already has the new number by then.
        SetPraiseCount(m_pUser->getPraiseCount());
        if ((types & PUser::Praised) && m_praiseView)
            m_praiseView->setPraised();
    }
    updateOverlay();
}

// The AFK icon and the device label share the tile's centre, and the AFK icon wins: showing it
// hides the label, and hiding it lets updateDeviceAuthLabel decide again.
void PeerView::updateAfkIcon()
{
    if (m_pUser && m_pUser->isAFK()) {
        if (!m_afkIcon) {
            m_afkIcon = new QLabel(this);
            m_afkIcon->setObjectName(QStringLiteral("PeerViewAFKIcon"));
            m_afkIcon->setFixedSize(84, 29);
        }
        centre(m_afkIcon);
        m_afkIcon->show();
        m_afkIcon->raise();
        if (m_authStateLabel)
            m_authStateLabel->hide();
    } else if (m_afkIcon) {
        m_afkIcon->hide();
        updateDeviceAuthLabel();
    }
}

// Either flag asks for a note, and the pair picks which: both set give the wide 150x28 one, a
// single one its own note of 104x28. With neither set the label is hidden.
void PeerView::updateDeviceAuthLabel()
{
    if (!m_pUser)
        return;
    const bool mic = m_pUser->isDevAuthFlag0();
    const bool camera = m_pUser->isDevAuthFlag1();
    if (!mic && !camera) {
        if (m_authStateLabel)
            m_authStateLabel->hide();
        return;
    }
    QString name = QStringLiteral("PeerViewMicCameraUnAuthState");
    QSize size(150, 28);
    if (!camera)
        name = QStringLiteral("PeerViewMicUnAuthState"), size = QSize(104, 28);
    else if (!mic)
        name = QStringLiteral("PeerViewCameraUnAuthState"), size = QSize(104, 28);
    if (!m_authStateLabel)
        m_authStateLabel = new QLabel(this);
    // The right style is already in place, so repolishing is skipped and the label is just shown,
    // unless the AFK icon stands there. A new label has an empty name and goes on to the full
    // setup.
    if (m_authStateLabel->objectName() == name) {
        if (!(m_afkIcon && m_afkIcon->isVisible()))
            m_authStateLabel->show();
        return;
    }
    showDeviceAuthLabel(name, fitToStripWidth(size));
}

void PeerView::showDeviceAuthLabel(const QString& name, const QSize& size)
{
    m_authStateLabel->setObjectName(name);
    m_authStateLabel->setFixedSize(size);
    // A style sheet rule chosen by object name is not looked up again when the name changes;
    // unpolish and polish make the style apply the new rule.
    m_authStateLabel->style()->unpolish(m_authStateLabel);
    m_authStateLabel->style()->polish(m_authStateLabel);
    centre(m_authStateLabel);
    m_authStateLabel->setVisible(!(m_afkIcon && m_afkIcon->isVisible()));
}

// Accepts null, so resizeEvent can pass labels that have not been made yet. A widget wider than
// the tile gets a negative offset: 150 on 100 starts at -25.
void PeerView::centre(QWidget* widget)
{
    if (widget)
        widget->move((width() - widget->width()) / 2, (height() - widget->height()) / 2);
}

int& PeerView::handupDurationMs()
{
    // Handed out by reference so that the duration can be changed; a new value counts from the
    // next showHandUp.
    static int ms = 5000;
    return ms;
}

int& PeerView::pictureStallMs()
{
    // A live picture brings two frames a second at the least (its sender repeats a still one):
    // a second without any means the member's media is away.
    static int ms = 1000;
    return ms;
}

bool PeerView::isHandupShown() const
{
    // isHidden asks for the label's own state, so the answer holds even while the tile itself is
    // not on screen.
    return m_handupLabel && !m_handupLabel->isHidden();
}

void PeerView::showHandUp()
{
    // Labels, movie and timer are created together on first use, so the timer alone tells whether
    // the rest exists.
    if (!m_handupTimer) {
        m_handupBgLabel = new QLabel(this);
        m_handupBgLabel->setObjectName(QStringLiteral("PeerHandUpBgLabel"));
        m_handupBgLabel->setFixedSize(size());
        m_handupLabel = new QLabel(this);
        m_handupMovie = new QMovie(QStringLiteral(":/Lottie/Handup.gif"), QByteArray(), this);
        m_handupTimer = new QTimer(this);
        m_handupTimer->setSingleShot(true);
        connect(m_handupTimer, &QTimer::timeout, this, [this] {
            m_handupBgLabel->hide();
            m_handupLabel->hide();
            m_handupMovie->stop();
        });
    }
    // A second call during the animation starts it over with the full time: raised again after 3 s
    // of 5, the hand goes away 8 s after the first call. The stopped movie begins at its first
    // frame.
    if (m_handupTimer->isActive()) {
        m_handupBgLabel->hide();
        m_handupLabel->hide();
        m_handupTimer->stop();
        m_handupMovie->stop();
    }
    m_handupLabel->setMovie(m_handupMovie);
    m_handupLabel->setAlignment(Qt::AlignCenter);
    m_handupLabel->setFixedSize(48, 48);
    centre(m_handupLabel);
    m_handupMovie->setScaledSize(m_handupLabel->size());
    m_handupBgLabel->show();
    // The background is raised first and the hand after it, which leaves the hand on top.
    m_handupBgLabel->raise();
    m_handupLabel->show();
    m_handupLabel->raise();
    m_handupMovie->start();
    m_handupTimer->start(handupDurationMs());
}

void PeerView::SetPraiseCount(int count)
{
    const uint32_t uid = m_pUser ? m_pUser->getInfo().uid : 0;
    VXLOG_INFO(QStringLiteral("count=%1,m_pUser->getInfo().uid=%2").arg(count).arg(uid));
    if (!m_pUser || m_pUser->isTeacher())
        return;
    if (m_praiseView)
        m_praiseView->setPraiseCount(count);
    updateOverlay();
}

void PeerView::setPKGroup(int group)
{
    // A negative group means none, 0 is red, and any other number is blue.
    if (group < 0) {
        m_pkIcon->hide();
        updateOverlay();
        return;
    }
    m_pkIcon->changeIconName(group == 0 ? QStringLiteral("PeerViewPKRedIcon") : QStringLiteral("PeerViewPKBlueIcon"));
    m_pkIcon->show();
    updateOverlay();
}

void PeerView::setAudioLevel(int level)
{
    // Clamped before the comparison, so levels of 110 and then 130 both count as 100 and the
    // second costs no redraw. While the bar is hidden the value is kept but nothing is redrawn.
    const int value = qBound(0, level, 100);
    if (value == m_volumeBar->value())
        return;
    m_volumeBar->setValue(value);
    if (!m_volumeBar->isHidden())
        updateOverlay();
}

// With m_videoEnabled at 0, updatePictureWanted publishes false and late frames cannot bring the
// picture back; setUser with a user enables it again. placeOverlay comes after the picture is
// hidden, because it reads that state.
void PeerView::showTeacherLeft()
{
    if (m_videoEnabled) {
        m_videoEnabled = 0;
        updateMovable();
    }
    hideOverlayControls();
    m_videoWidget->hide();
    placeOverlay();
    m_pictureWatch->stop();
    showReconnecting(false);
    m_defaultAvatar->hide();
    if (m_pUser && m_pUser->isTeacher() && m_teacherLeaveAvatar) {
        m_teacherLeaveAvatar->show();
        m_teacherLeaveAvatar->raise();
    }
    if (m_functionView)
        m_functionView->hide();
    updatePictureWanted();
}

void PeerView::setVideoEnabled(int enabled)
{
    if (m_videoEnabled == enabled)
        return;
    m_videoEnabled = enabled;
    updateMovable();
}

// Only the local teacher moves tiles, and only with the picture enabled. In strip mode 1 a tile
// must also be on the board already. The answer depends on mode, strip mode and m_videoEnabled, so
// updateMovable follows a change to any of them.
bool PeerView::getMoveableState() const
{
    return localIsTeacher() && m_videoEnabled == 1 && (m_stripMode != 1 || mode_ == OnBoard);
}

void PeerView::updateMovable()
{
    setMovable(getMoveableState());
}

void PeerView::setStripLayout(int stripMode, int dockLineY)
{
    // A call with the same strip mode changes nothing, and a new dock line passed with it is not
    // applied either.
    if (stripMode == m_stripMode)
        return;
    m_stripMode = stripMode;
    setDockDisabled(stripMode == 1);
    if (m_functionView)
        m_functionView->setAlignRight(stripMode == 1);
    setKeepInsideTop(stripMode == 1 || mode_ == InStrip);
    setDockLineY(dockLineY);
    updateMovable();
}

// The bar is a child of the window and not of the tile, so it does not move along when the tile
// gets a new parent and has to be handed over here.
void PeerView::reparentFunctionBar()
{
    if (!m_functionView)
        return;
    m_functionView->setParent(window());
    m_functionView->QWidget::hide();
}

// ---------------------------------------------------------------------------
// Frames

void PeerView::updatePictureWanted()
{
    // True while a frame should bring the picture up: the member is on stage, the picture is
    // enabled and still hidden. It is computed on the GUI thread and stored for the frame thread,
    // which must not ask widgets or the user itself.
    m_pictureWanted.store(m_pUser && m_videoEnabled == 1 && m_pUser->isOnStage() && m_videoWidget &&
                          m_videoWidget->isHidden());
}

void PeerView::onVideoFrame(const OrvixSdk::VideoFrame& frame)
{
    // Stored before the signal goes out, so the stall check that showVideoOnGui starts finds a
    // fresh time.
    m_lastFrameMs.store(steadyMs());
    // Only what the GUI thread published for this thread is read here.
    if (m_pictureWanted.exchange(false))
        emit signal_showVideo();
    // Frames go to the picture widget even while it is hidden, so it has one to show when it
    // appears.
    const uint8_t* const planes[3] = {frame.y_plane, frame.u_plane, frame.v_plane};
    const int strides[3] = {frame.y_stride, frame.u_stride, frame.v_stride};
    m_videoWidget->setFrame(planes, strides, frame.width, frame.height);
}

void PeerView::showVideoOnGui()
{
    // A frame that was already under way when the member left the stage brings nothing up.
    if (!m_pUser || !m_pUser->isOnStage() || m_videoEnabled != 1)
        return;
    // Shown before placeOverlay, which tests whether the picture is hidden to choose between live
    // widgets and pixmap. When the check above returns early, the wanted flag stays false until
    // the next updatePictureWanted.
    m_videoWidget->show();
    placeOverlay();
    m_defaultAvatar->hide();
    if (m_teacherLeaveAvatar)
        m_teacherLeaveAvatar->hide();
    showReconnecting(false);
    // A quarter of the stall time late at most.
    m_pictureWatch->start(qMax(1, pictureStallMs() / 4));
}

// Does not publish m_pictureWanted; a caller that wants the next frame to bring the picture back
// has to call updatePictureWanted afterwards.
void PeerView::hideVideo()
{
    m_videoWidget->hide();
    placeOverlay();
    m_pictureWatch->stop();
    m_defaultAvatar->show();
    showReconnecting(false);
}

// Visibility is asked relative to the tile, so the answer does not depend on the tile being on
// screen.
bool PeerView::isAvatarShown() const { return m_defaultAvatar && m_defaultAvatar->isVisibleTo(this); }

bool PeerView::isReconnectingShown() const { return m_reconnectingLabel && m_reconnectingLabel->isVisibleTo(this); }

void PeerView::showReconnecting(bool shown)
{
    if (!shown) {
        if (m_reconnectingLabel)
            m_reconnectingLabel->hide();
        return;
    }
    if (!m_reconnectingLabel) {
        m_reconnectingLabel = new QLabel(uiText("IDS_TILE_RECONNECTING"), this);
        m_reconnectingLabel->setObjectName(QStringLiteral("PeerReconnectingLabel"));
        m_reconnectingLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_reconnectingLabel->adjustSize();
    // Under the avatar, clear of the name's bar at the bottom (a small tile has no room under
    // the avatar: the note then sits just above the bar).
    const int aboveName = height() - kNameBarHeight - m_reconnectingLabel->height() - 2;
    // Takes the higher of two places. For a note 15 high, a tile of 240 gives min(148, 193) = 148,
    // under the avatar; a tile of 135 gives min(95, 88) = 88, just above the name bar.
    m_reconnectingLabel->move((width() - m_reconnectingLabel->width()) / 2, qMax(0, qMin(height() / 2 + 28, aboveName)));
    m_reconnectingLabel->show();
    m_reconnectingLabel->raise();
}

// While held, missing frames do not count as a stall. On release the clock starts afresh, or the
// first check would take the whole pause for one and hide the picture.
void PeerView::setPictureHeld(bool held)
{
    m_pictureHeld = held;
    if (!held)
        m_lastFrameMs.store(steadyMs());
}

void PeerView::checkPictureStall()
{
    if (m_videoWidget->isHidden()) {
        m_pictureWatch->stop();
        return;
    }
    // With the default of 1000 ms and a check each 250 ms, the avatar returns roughly 1 to 1.25 s
    // after the last frame.
    if (m_pictureHeld || steadyMs() - m_lastFrameMs.load() <= pictureStallMs())
        return;
    // No frames: the last one would stand for ever. The avatar again until the next frame,
    // saying another member's picture is awaited back (one's own stops with one's camera).
    hideVideo();
    // Without a local user (uid 0 once the class was left or is over) no picture is awaited back.
    const QSharedPointer<PUser> local = PUserManager::getInstance()->getLocalUser();
    const uint localUid = local ? local->getInfo().uid : 0;
    // Has to follow hideVideo, which hides the note. updatePictureWanted comes after both, so the
    // next frame brings the picture back by the usual way.
    showReconnecting(localUid != 0 && m_pUser && localUid != m_pUser->getInfo().uid);
    updatePictureWanted();
}

// ---------------------------------------------------------------------------
// Pointer

bool PeerView::animationRunning() const
{
    return m_animation->isRunning();
}

void PeerView::enterEvent(QEvent* event)
{
    ScalableWidget::enterEvent(event);
    // No bar during a geometry animation, as the tile would slide away from under it.
    if (m_videoEnabled && m_functionView && !animationRunning()) {
        m_functionView->show();
        m_functionView->raise();
    }
}

void PeerView::leaveEvent(QEvent* event)
{
    MoveableWidget::leaveEvent(event);
    if (m_functionView)
        m_functionView->hide();
    setCursor(Qt::ArrowCursor);
}

void PeerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A movable tile comes to the front before the drag begins. Presses of other buttons end above
    // and do not reach the base class.
    if (isMovable())
        raise();
    MoveableWidget::mousePressEvent(event);
}

// Overlay and picture cover the tile, so their pointer events are looked at here for cursor and
// scaling. Returning false lets them go on to the usual handlers, which do the dragging.
bool PeerView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_overlay && watched != m_videoWidget)
        return ScalableWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
        updateCornerCursor(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonPress:
        hitScaleHandle(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
        finishScale(static_cast<QMouseEvent*>(event));
        break;
    default:
        break;
    }
    return false;
}

void PeerView::updateCornerCursor(QMouseEvent* event)
{
    if (canScale()) {
        ScalableWidget::updateCornerCursor(event);
        return;
    }
    setCursor(getMoveableState() ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

// Scaling by the corners is for tiles on the board; in the strip the size follows from the screen.
bool PeerView::canScale() const
{
    return getMoveableState() && mode_ == OnBoard;
}

bool PeerView::isScaling() const
{
    return ScalableWidget::isScaling() && canScale();
}

void PeerView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isMovable() && !animationRunning()) {
        // On the board a double click sends the tile back; elsewhere it drops the tile onto a free
        // board place, provided the member may be big on stage.
        if (mode_ == OnBoard) {
            raiseToCameraView();
        } else {
            if (!canBigHead())
                return;
            emit signal_dragged(this);
            fallInAreaPosition();
        }
    }
    ScalableWidget::mouseDoubleClickEvent(event);
}

void PeerView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !isMovable() || animationRunning())
        return;
    // Asked on each move, but a member who is already big passes without a new request. If it is
    // refused the tile stays where it is.
    if (!canBigHead())
        return;
    emit signal_dragged(this);
    if (m_functionView)
        m_functionView->close();
    ScalableWidget::mouseMoveEvent(event);
}

void PeerView::resizeEvent(QResizeEvent* event)
{
    // The overlay is not in the layout and has to be resized by hand.
    m_overlay->resize(size());
    for (QFrame* avatar : {m_defaultAvatar, m_teacherLeaveAvatar}) {
        if (avatar) {
            avatar->resize(event->size());
            centre(avatar);
        }
    }
    if (m_praiseView)
        m_praiseView->resize(size());
    // Set anew on each resize, because the default size depends on the present canvas.
    setMinimumScaleSize(defaultTileSize());
    centre(m_afkIcon);
    centre(m_authStateLabel);
    centre(m_handupLabel);
    if (m_handupBgLabel)
        m_handupBgLabel->setFixedSize(size());
    if (m_bottomLabel)
        m_bottomLabel->setFixedSize(width(), kNameBarHeight);
    // Last, because the parked and shown positions are worked out from the new widths and heights.
    placeOverlay();
    QWidget::resizeEvent(event);
}

// ---------------------------------------------------------------------------
// Over the picture

namespace {
const char* const kBackdropProperty = "tileBackdrop";
}

// Leaves the colour on the holder as a property and tells the tiles directly inside. Tiles that
// arrive later pick it up in changeEvent.
void PeerView::setBackdropOf(QWidget* holder, const QColor& color)
{
    if (!holder)
        return;
    holder->setProperty(kBackdropProperty, color);
    for (PeerView* tile : holder->findChildren<PeerView*>(QString(), Qt::FindDirectChildrenOnly))
        tile->takeBackdrop();
}

void PeerView::takeBackdrop()
{
    // Anywhere else (the board, the window while dragged) the tile stands over what others
    // draw: its corners show it.
    QWidget* holder = parentWidget();
    // A holder without the property yields an invalid QColor, the same as having no holder.
    m_videoWidget->setCornerBackdrop(holder ? holder->property(kBackdropProperty).value<QColor>() : QColor());
}

void PeerView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        takeBackdrop();
    ScalableWidget::changeEvent(event);
}

// While a praise animation plays the answer is false even with the picture up, and the overlay
// then consists of live widgets.
bool PeerView::isOverlayPainted() const
{
    return m_videoWidget && !m_videoWidget->isHidden() && !m_praiseAnimation;
}

void PeerView::placeOverlay()
{
    if (!m_videoWidget)
        return;
    const bool painted = isOverlayPainted();
    // Over the picture the widgets are parked just outside the tile, where Qt never paints
    // them, rather than hidden: a hidden widget is drawn only after its whole window is laid
    // out.
    const auto place = [painted](QWidget* widget, const QPoint& at) {
        // Parked, a widget 180 wide lies at x = -181. It is not hidden there, so renderOverlay can
        // still tell from isHidden which widgets are wanted.
        if (widget)
            widget->move(painted ? QPoint(-widget->width() - 1, at.y()) : at);
    };
    place(m_overlay, QPoint(0, 0));
    place(m_praiseView, QPoint(0, 0));
    place(m_bottomLabel, QPoint(0, height() - kNameBarHeight));
    m_overlay->setVisible(m_videoEnabled == 1);
    // Remembers the former state in the same step: entering the painted state draws at once,
    // staying in it just queues a redraw, and leaving it clears the pixmap so that nothing shows
    // twice.
    const bool wasPainted = std::exchange(m_overlayPainted, painted);
    if (!painted)
        m_videoWidget->setOverlay(QPixmap());
    else if (!wasPainted)
        renderOverlay(); // at once: the picture never shows without it
    else
        updateOverlay();
}

void PeerView::updateOverlay()
{
    // Changes come in bursts (one member's state sets several of them): drawn once after.
    if (m_overlayQueued || !m_overlayPainted)
        return;
    m_overlayQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before drawing, so a change made during the drawing queues another one. With
            // the tile as context the call is dropped if the tile is destroyed first.
            m_overlayQueued = false;
            renderOverlay();
        },
        Qt::QueuedConnection);
}

void PeerView::renderOverlay()
{
    // Out of sight the widgets cannot be drawn cheaply; the tile draws them once it shows.
    if (!m_overlayPainted || !isVisible())
        return;
    // In the tile's coordinates: the picture fills the tile.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: a tile of 180x135 at a ratio of 2 needs 360x270. Setting the ratio
    // on the pixmap lets the code below go on in tile coordinates.
    QPixmap overlay(size() * ratio);
    if (overlay.isNull()) {
        m_videoWidget->setOverlay(QPixmap());
        return;
    }
    overlay.setDevicePixelRatio(ratio);
    overlay.fill(Qt::transparent);
    // Draws at the place the widget would have over the avatar, whatever its parked position.
    // DrawChildren alone leaves out the window background, so the rest of the pixmap stays
    // transparent.
    const auto draw = [&overlay](QWidget* widget, const QPoint& at) {
        if (widget && !widget->isHidden())
            widget->render(&overlay, at, QRegion(), QWidget::DrawChildren);
    };
    // Drawn from bottom to top: name bar, then the controls, then praise above both.
    draw(m_bottomLabel, QPoint(0, height() - kNameBarHeight));
    draw(m_overlay, QPoint(0, 0));
    draw(m_praiseView, QPoint(0, 0));
    m_videoWidget->setOverlay(overlay);
}

void PeerView::showEvent(QShowEvent* event)
{
    // Catches up on notes and counts when the tile appears. The overlay needs it too, since
    // renderOverlay draws nothing while the tile is out of sight.
    if (m_pUser) {
        updateAfkIcon();
        updateDeviceAuthLabel();
        if (!m_pkIcon->isVisible() && pkGroupOf())
            setPKGroup(pkGroupOf()(m_pUser->getInfo().uid));
        if (m_pUser->isStudent() && m_pUser->getPraiseCount() != 0 && m_praiseView)
            SetPraiseCount(m_pUser->getPraiseCount());
    }
    layoutNameLabel(width());
    placeOverlay();
    updateOverlay();
    ScalableWidget::showEvent(event);
}

void PeerView::paintEvent(QPaintEvent* event)
{
    // Painted under the picture with every frame: without a frame shape QFrame draws nothing,
    // at the cost of a style pass.
    if (frameShape() != QFrame::NoFrame)
        ScalableWidget::paintEvent(event);
}

void PeerView::onReportEchoClicked()
{
    if (!m_pUser)
        return;
    ZoneFrameWrapper::getInstance()->SendReportEcho(m_pUser->getInfo().uid);
    ToastWidget::showToast(this, uiText("IDS_ECHO_REPORTING"), 3000);
}

// ---------------------------------------------------------------------------
// Leaving

void PeerView::leave()
{
    // The order matters: removed goes out while the tile still has its parent, and the board place
    // is returned once, guarded by m_holdsPosition. The bar belongs to the window and would stay
    // behind, so it is closed here. deleteLater lets the signal handler that led here finish on a
    // living object.
    setMovable(false);
    emit removed();
    setParent(nullptr);
    if (m_holdsPosition) {
        PeerViewArea::getInstance()->addPosition(m_postion);
        m_holdsPosition = false;
    }
    if (m_functionView)
        m_functionView->close();
    deleteLater();
}

void PeerView::removeAndDelete()
{
    leave();
}

void PeerView::onHideAniFinished()
{
    leave();
}

void PeerView::playAppearAnimation()
{
    m_animation->appear();
}

void PeerView::playHideAnimation()
{
    // Stays fixed from here on; when the fade and fold are over, onHideAniFinished calls leave.
    setMovable(false);
    m_animation->hide();
}

// ---------------------------------------------------------------------------
// Placement

void PeerView::takeAreaPosition()
{
    // Call it only while no place is held, because the old one would be overwritten without being
    // returned. leave, onMoveIn and raiseToCameraView give the place back.
    m_postion = PeerViewArea::getInstance()->takePosition();
    m_holdsPosition = true;
    VXLOG_INFO(QStringLiteral("m_postion.row()=%1,m_postion.col()=%2").arg(m_postion.row()).arg(m_postion.col()));
}

// Switches mode together with maximum size, name width and camera resolution. It returns false
// just when the board is refused, and then nothing has been changed, so callers must stop before
// taking a place or starting an animation.
bool PeerView::SetMode(Mode mode)
{
    if (mode == InStrip) {
        mode_ = mode;
        const QSize strip = stripTileSize(window());
        setMaximumSize(strip);
        layoutNameLabel(strip.width());
        changeResolutionRatio(strip);
        if (localIsTeacher() && m_pUser)
            PStageManager::getInstance()->setUserHeadState(m_pUser->getInfo().uid, false);
    } else if (mode == OnBoard) {
        // The tile goes on the board only once the member may be big on stage.
        if (localIsTeacher() && m_pUser && !m_pUser->isBigHead()
            && !PStageManager::getInstance()->setUserHeadState(m_pUser->getInfo().uid, true)) {
            VXLOG_INFO(QStringLiteral("\"%1\"=%1").arg(QString::fromLatin1(kHeadStateFailed)));
            return false;
        }
        mode_ = mode;
        const QSize board = defaultTileSize();
        setMaximumSize(board);
        layoutNameLabel(board.width());
        changeResolutionRatio(board);
        // Keeps the state bits as the tile enters the board, before onFallAniFinished opens the
        // microphone. setMicStateToLast uses them to put the microphone back.
        last_user_state_ = m_pUser ? m_pUser->getInfo().state_bits : 0;
    } else {
        mode_ = mode;
    }
    // The mode is part of getMoveableState, so the drag permission is worked out again.
    updateMovable();
    return true;
}

// Not a mere question: on the teacher's machine it asks the stage manager to make the member big
// if that is not so yet. Others get true without a request.
bool PeerView::canBigHead()
{
    if (!localIsTeacher())
        return true;
    if (!m_pUser)
        return false;
    if (m_pUser->isBigHead())
        return true;
    if (!PStageManager::getInstance()->setUserHeadState(m_pUser->getInfo().uid, true)) {
        VXLOG_INFO(QStringLiteral("\"%1\"=%1").arg(QString::fromLatin1(kHeadStateFailed)));
        return false;
    }
    return true;
}

void PeerView::fallToBoard()
{
    if (!isMovable() || animationRunning() || mode_ != InStrip || !canBigHead())
        return;
    emit signal_dragged(this);
    fallInAreaPosition();
}

void PeerView::fallInAreaPosition()
{
    const int modeValue = int(mode_);
    VXLOG_INFO(QStringLiteral("this->mode_=%1").arg(modeValue));
    if (mode_ == OnBoard) {
        VXLOG_INFO("UnReachable");
        return;
    }
    // The mode comes first, so a refused tile does not use up a board place.
    if (!SetMode(OnBoard))
        return;
    takeAreaPosition();
    m_animation->fall(QRect(PeerViewArea::getInstance()->positionToPoint(m_postion), defaultTileSize()));
}

void PeerView::onMoveOut()
{
    if (mode_ == OnBoard)
        return;
    if (!SetMode(OnBoard))
        return;
    takeAreaPosition();
    // The tile stays where it was let go and just grows to board size. The area place is still
    // taken, so it counts as held, but its coordinates are not used.
    m_animation->fall(QRect(pos(), defaultTileSize()));
}

void PeerView::onFallAniFinished()
{
    if (getMoveableState() && m_pUser)
        PUserManager::getInstance()->setUserMicState(m_pUser->getInfo().uid, true);
    const QRect bounds = boundingRect();
    if (bounds.width() > 0) {
        int x = this->x();
        int y = this->y();
        // Pushes the tile back over the right and bottom edges only: with bounds 1000 wide, a tile
        // of 320 at x = 900 goes to 680. Bounds without a width are passed over.
        if (x + width() > bounds.width())
            x = bounds.width() - width();
        if (y + height() > bounds.height())
            y = bounds.height() - height();
        move(x, y);
    }
    emit signal_fallDone(this);
}

void PeerView::onMoveIn()
{
    if (!m_pUser || !m_pUser->isVisible())
        return;
    // Checked before SetMode, which would already have changed mode_.
    if (mode_ == OnBoard && m_holdsPosition) {
        PeerViewArea::getInstance()->addPosition(m_postion);
        m_holdsPosition = false;
    }
    SetMode(InStrip);
    setMicStateToLast();
    const bool mic = m_pUser->isMicOn();
    m_micOnIcon->setVisible(mic);
    m_volumeBar->setVisible(mic);
    m_micOffIcon->setVisible(!mic);
    updateOverlay();
    emit signal_restorePos(this);
}

void PeerView::raiseToCameraView()
{
    const uint32_t uid = m_pUser ? m_pUser->getInfo().uid : 0;
    VXLOG_INFO(QStringLiteral("m_pUser->getInfo().uid=%1").arg(uid));
    // The mode stays OnBoard during the flight, as this method does not call SetMode itself. The
    // microphone is put back while the tile still counts as movable.
    if (mode_ != OnBoard)
        return;
    if (m_functionView)
        m_functionView->close();
    emit signal_readyForRaise(this);
    if (m_holdsPosition) {
        PeerViewArea::getInstance()->addPosition(m_postion);
        m_holdsPosition = false;
    }
    setMicStateToLast();
    // raise returns at once while another geometry animation runs, so that one is stopped first.
    m_animation->stop();
    m_animation->raise();
}

void PeerView::onRaiseAniFinished()
{
    if (m_pUser)
        emit signal_raiseDone(this);
}

void PeerView::setRaiseTarget(const QRect& rect)
{
    m_animation->setRaiseTarget(rect);
}

void PeerView::setMicStateToLast()
{
    const bool movable = getMoveableState();
    // A kept state of 0 means there is nothing to restore. The lowest bit is passed on as the
    // microphone state: 5 switches it on, 4 off.
    if (movable && last_user_state_ != 0 && m_pUser) {
        PUserManager::getInstance()->setUserMicState(m_pUser->getInfo().uid, last_user_state_ & 1u);
        return;
    }
    VXLOG_INFO(QStringLiteral("getMoveableState()=%1,last_user_state_=%2")
                   .arg(movable ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(last_user_state_));
}

void PeerView::openMicIfMovable()
{
    if (getMoveableState() && m_pUser)
        PUserManager::getInstance()->setUserMicState(m_pUser->getInfo().uid, true);
}

void PeerView::moveToSyncGeometry(const QRect& rect)
{
    if (geometry() == rect)
        return;
    // A placement from the room that would not fit is held to the canvas; no size, no move.
    if (rect.width() <= 0 || rect.height() <= 0) {
        VXLOG_WARNING("placement without a size ignored", rect.width(), rect.height());
        return;
    }
    QRect target = rect;
    if (QWidget* p = parentWidget()) {
        // The size is limited first, then the place to what is left: in a parent 1000 wide, a tile
        // of 320 asked for at x = 900 lands at 680. The inner qMax keeps the range valid.
        target.setWidth(qMin(target.width(), qMax(1, p->width())));
        target.setHeight(qMin(target.height(), qMax(1, p->height())));
        target.moveLeft(qBound(0, target.x(), qMax(0, p->width() - target.width())));
        target.moveTop(qBound(0, target.y(), qMax(0, p->height() - target.height())));
    }
    if (mode_ == OnBoard && size() != target.size())
        changeResolutionRatio(target.size());
    // A tile still in the strip goes onto the board first, with mode, size and place, and then
    // moves to the target like the others.
    if (mode_ == InStrip) {
        if (!SetMode(OnBoard))
            return;
        resize(defaultTileSize());
        takeAreaPosition();
    }
    // SetMode capped the size at the default tile, and a larger target would be cut without a
    // higher cap.
    if (target.width() > width() && target.height() > height())
        setMaximumSize(target.size());
    // move ignores calls while an animation runs; stopping it lets the newest placement win.
    m_animation->stop();
    m_animation->move(target);
}

void PeerView::scaleSize(const QSize& newSize, const QSize& oldSize)
{
    if (!size().isValid() || !newSize.isValid() || !oldSize.isValid() || oldSize.width() <= 0)
        return;
    // Scales the width by the change of the surroundings: a tile of 320 with 1000 growing to 1500
    // becomes 480x360. The maximum is raised before resize, which is clamped to it.
    const QSize scaled = fourByThree(newSize.width() * width() / oldSize.width());
    setMaximumSize(scaled);
    resize(scaled);
}

// Moves the tile and leaves its size alone. The axes scale separately: x = 100 with a width going
// from 1000 to 1500 becomes 150, whatever the height does.
void PeerView::scaleGeometry(const QSize& newSize, const QSize& oldSize)
{
    if (mode_ != OnBoard || !newSize.isValid() || !oldSize.isValid() || oldSize.width() <= 0 || oldSize.height() <= 0)
        return;
    const double rx = double(newSize.width()) / oldSize.width();
    const double ry = double(newSize.height()) / oldSize.height();
    move(qRound(x() * rx), qRound(y() * ry));
}

void PeerView::changeResolutionRatio(const QSize& size)
{
    if (!UserConfig::GetInstance() || !size.isValid() || size.isEmpty() || !m_pUser)
        return;
    const QSharedPointer<PUser> local = PUserManager::getInstance()->getLocalUser();
    // Only the local member's own tile sets the camera size; for other members' tiles this does
    // nothing.
    if (!local || local->getInfo().uid != m_pUser->getInfo().uid)
        return;
    QSize wanted = size;
    const int cw = canvasWidth();
    if (cw > 0)
        wanted = fourByThree(size.width() * kReferenceCanvasWidth / cw);
    // Rounds up to a multiple of 4, which also makes up for fractions cut before: a tile of 215 on
    // a canvas of 1000 gives 319x239, and this turns it into 320x240.
    const auto up4 = [](int v) { return v % 4 ? v / 4 * 4 + 4 : v; };
    wanted = QSize(up4(wanted.width()), up4(wanted.height()));
    VXLOG_DEBUG(QStringLiteral("change ratio:%1x%2").arg(wanted.width()).arg(wanted.height()));
    if (OrvixSdk::IZoneFrame* zf = ZoneFrameWrapper::getInstance()->getZoneFrame())
        zf->SetLocalVideoSize(OrvixSdk::Rect{0, 0, wanted.width(), wanted.height()});
}

void PeerView::onScaled()
{
    changeResolutionRatio(size());
}

void PeerView::liftToWindow()
{
    QWidget* p = parentWidget();
    if (!p)
        return;
    QWidget* top = p->window();
    // Mapped before setParent, since pos() is relative to the parent. setParent also hides the
    // widget, so show has to follow.
    const QPoint at = p->mapTo(top, pos());
    setParent(top);
    move(at);
    show();
    if (ClassroomWindowAccess* window = currentClassroomWindow())
        setDockLineY(window->getTitlebarSize().height() + window->getCameraViewSize().height());
    setBoundingRect(top->rect());
    reparentFunctionBar();
}

void PeerView::moveIntoParent(QWidget* parent)
{
    if (!parent)
        return;
    // Reads pos() as window coordinates, so the tile must be a direct child of that window, as
    // liftToWindow leaves it.
    const QPoint at = parent->mapFrom(parent->window(), pos());
    setParent(parent);
    // Held inside the new parent on both axes: a tile let go over the parent's edge would
    // otherwise lie partly outside it, and its place would be published so.
    const int x = qBound(0, at.x(), qMax(0, parent->width() - width()));
    const int y = qBound(0, at.y(), qMax(0, parent->height() - height()));
    move(x, y);
    show();
    setBoundingRect(parent->rect());
    setDockLineY(0);
    reparentFunctionBar();
}

// ---------------------------------------------------------------------------
// Animations

int& PeerView::PeerViewAnimation::moveDurationMs()
{
    // This and the durations below are handed out by reference and read at each start, so a
    // changed value counts from the next animation.
    static int ms = 200;
    return ms;
}

int& PeerView::PeerViewAnimation::appearDurationMs()
{
    static int ms = 500;
    return ms;
}

int& PeerView::PeerViewAnimation::fadeDurationMs()
{
    static int ms = 200;
    return ms;
}

int& PeerView::PeerViewAnimation::foldDurationMs()
{
    static int ms = 300;
    return ms;
}

PeerView::PeerViewAnimation::PeerViewAnimation(QObject* tile)
    : QObject(tile)
    , m_peerView(qobject_cast<PeerView*>(tile))
{
}

// Only while the tile fades: a widget with an effect, even a disabled one, makes every repaint
// of the pictures inside it walk the effect.
QGraphicsOpacityEffect* PeerView::PeerViewAnimation::effect()
{
    if (!m_peerView)
        return nullptr;
    auto* e = qobject_cast<QGraphicsOpacityEffect*>(m_peerView->graphicsEffect());
    if (!e) {
        e = new QGraphicsOpacityEffect(m_peerView);
        m_peerView->setGraphicsEffect(e);
        // Switched on together with the effect and off again in dropEffect; the two must stay
        // paired.
        m_peerView->m_videoWidget->setSeeThrough(true);
    }
    return e;
}

void PeerView::PeerViewAnimation::dropEffect()
{
    if (!m_peerView)
        return;
    // The call is queued, so another fade may have begun meanwhile, and removing the effect would
    // delete its target. The folds count too: during them the effect keeps the faded tile
    // invisible.
    const auto fades = {m_appearAnimation, m_fadeOutAnimation, m_foldWidthAnimation, m_foldHeightAnimation};
    for (QPropertyAnimation* a : fades) {
        if (a && a->state() == QAbstractAnimation::Running)
            return;
    }
    m_peerView->setGraphicsEffect(nullptr);
    m_peerView->m_videoWidget->setSeeThrough(false);
}

// Creates the animation in the given slot on first use and reuses it later. m_running is cleared
// before the signal goes out, so a handler may start the next animation straight away.
QPropertyAnimation* PeerView::PeerViewAnimation::geometryAnimation(QPropertyAnimation*& slot,
                                                                   void (PeerViewAnimation::*finished)())
{
    if (!slot) {
        slot = new QPropertyAnimation(m_peerView, "geometry", this);
        connect(slot, &QPropertyAnimation::finished, this, [this, finished] {
            m_running = false;
            emit(this->*finished)();
        });
    }
    slot->setDuration(moveDurationMs());
    return slot;
}

void PeerView::PeerViewAnimation::fall(const QRect& rect)
{
    // Fall, raise and move share m_running, as they animate the same geometry. A call during a run
    // is dropped, not queued.
    if (m_running || !m_peerView)
        return;
    m_running = true;
    QPropertyAnimation* a = geometryAnimation(m_fallAnimation, &PeerViewAnimation::fallAniFinished);
    a->setStartValue(m_peerView->geometry());
    a->setEndValue(rect);
    a->start(QAbstractAnimation::KeepWhenStopped);
}

void PeerView::PeerViewAnimation::raise()
{
    if (m_running || !m_peerView)
        return;
    m_running = true;
    QPropertyAnimation* a = geometryAnimation(m_raiseAnimation, &PeerViewAnimation::raiseAniFinished);
    a->setStartValue(m_peerView->geometry());
    // Flies to the rectangle last given to setRaiseTarget, which therefore has to be set
    // beforehand.
    a->setEndValue(m_raiseTarget);
    a->start(QAbstractAnimation::KeepWhenStopped);
}

void PeerView::PeerViewAnimation::move(const QRect& rect)
{
    if (m_running || !m_peerView)
        return;
    m_running = true;
    QPropertyAnimation* a = geometryAnimation(m_moveAnimation, &PeerViewAnimation::moveAniFinished);
    a->setStartValue(m_peerView->geometry());
    a->setEndValue(rect);
    a->start(QAbstractAnimation::KeepWhenStopped);
}

// Leaves the tile where it is. An animation stopped midway does not emit finished, so the
// follow-up handlers do not run; that is why m_running is reset here.
void PeerView::PeerViewAnimation::stop()
{
    m_running = false;
    for (QPropertyAnimation* a : {m_fallAnimation, m_moveAnimation, m_raiseAnimation}) {
        if (a && a->state() == QAbstractAnimation::Running)
            a->stop();
    }
}

void PeerView::PeerViewAnimation::setRaiseTarget(const QRect& rect)
{
    m_raiseTarget = rect;
    // An existing raise animation gets the new end as well, even while it is under way.
    if (m_raiseAnimation)
        m_raiseAnimation->setEndValue(rect);
}

void PeerView::PeerViewAnimation::appear()
{
    QGraphicsOpacityEffect* e = effect();
    if (!e)
        return;
    if (!m_appearAnimation) {
        m_appearAnimation = new QPropertyAnimation(this);
        m_appearAnimation->setPropertyName("opacity");
        connect(m_appearAnimation, &QPropertyAnimation::finished, this, [this] {
            // After the animation has let go of its target.
            QMetaObject::invokeMethod(this, &PeerViewAnimation::dropEffect, Qt::QueuedConnection);
            emit appearedAniFinished();
        });
    }
    // Set on each run, because dropEffect deletes the effect afterwards and effect() then makes a
    // new one.
    m_appearAnimation->setTargetObject(e);
    m_appearAnimation->setDuration(appearDurationMs());
    m_appearAnimation->setStartValue(0.0);
    m_appearAnimation->setEndValue(1.0);
    m_appearAnimation->start(QAbstractAnimation::KeepWhenStopped);
}

// The first of two steps: the tile fades to nothing, then onHidingOpacityAniFinished folds its
// space away. With the default times that is 200 + 300 ms.
void PeerView::PeerViewAnimation::hide()
{
    QGraphicsOpacityEffect* e = effect();
    if (!e)
        return;
    if (!m_fadeOutAnimation) {
        m_fadeOutAnimation = new QPropertyAnimation(this);
        m_fadeOutAnimation->setPropertyName("opacity");
        connect(m_fadeOutAnimation, &QPropertyAnimation::finished, this,
                &PeerViewAnimation::onHidingOpacityAniFinished);
    }
    m_fadeOutAnimation->setTargetObject(e);
    m_fadeOutAnimation->setDuration(fadeDurationMs());
    m_fadeOutAnimation->setStartValue(0.99);
    m_fadeOutAnimation->setEndValue(0.0);
    m_fadeOutAnimation->start(QAbstractAnimation::KeepWhenStopped);
}

void PeerView::PeerViewAnimation::onHidingOpacityAniFinished()
{
    if (!m_peerView)
        return;
    // Shared by both folds. dropEffect is queued so that it finds the fold already stopped, and
    // hideAniFinished leads the tile to leave.
    const auto done = [this] {
        QMetaObject::invokeMethod(this, &PeerViewAnimation::dropEffect, Qt::QueuedConnection);
        emit hideAniFinished();
    };
    if (m_peerView->stripMode() != 0) {
        if (!m_foldHeightAnimation) {
            m_foldHeightAnimation = new QPropertyAnimation(m_peerView, "minimumHeight", this);
            connect(m_foldHeightAnimation, &QPropertyAnimation::finished, this, done);
        }
        m_peerView->setMinimumHeight(0);
        m_foldHeightAnimation->setDuration(foldDurationMs());
        m_foldHeightAnimation->setStartValue(m_peerView->maximumWidth());
        m_foldHeightAnimation->setEndValue(0);
        m_foldHeightAnimation->start(QAbstractAnimation::KeepWhenStopped);
    } else {
        if (!m_foldWidthAnimation) {
            m_foldWidthAnimation = new QPropertyAnimation(m_peerView, "minimumWidth", this);
            connect(m_foldWidthAnimation, &QPropertyAnimation::finished, this, done);
        }
        // Pins the maximum to the present size, so the fold starts from the real width, and frees
        // the minimum. The animated minimum width then runs from there, for example 180, down to
        // 0.
        m_peerView->setMaximumSize(m_peerView->size());
        m_peerView->setMinimumSize(0, m_peerView->height());
        m_foldWidthAnimation->setDuration(foldDurationMs());
        m_foldWidthAnimation->setStartValue(m_peerView->maximumWidth());
        m_foldWidthAnimation->setEndValue(0);
        m_foldWidthAnimation->start(QAbstractAnimation::KeepWhenStopped);
    }
}

} // namespace VX
