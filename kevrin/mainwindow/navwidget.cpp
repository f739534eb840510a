/*
 * Builds the bar beside the pages and turns its clicks into signals, leaving page changes, logout
 * and the about box to the receiver. One page button is current at a time, while the menu button
 * only shows whether the menu is open. The avatar comes from the local cache or a download, and
 * both ways record its name in the global settings. The course badge and the device dot float over
 * the buttons and are positioned during painting. The menu and the user setting panel are separate
 * windows without a parent, so this class has to free them.
 */
#include "kevrin/mainwindow/navwidget.h"

#include "base/logfront.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/roundimglabel.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/classroomwindownotifier.h"
#include "kevrin/common/diskspacemanager.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/platform/mainwindowsize.h"
#include "kevrin/mainwindow/navmenuwidget.h"
#include "kevrin/mainwindow/navnamedbutton.h"
#include "kevrin/mainwindow/navtype.h"
#include "base/widgets/roundcornermark.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/score/navscorehelper.h"
#include "kevrin/mainwindow/usersetting/usersettingwidget.h"
#include "kevrin/plogin/ploginmanager.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/userconfig.h"
#include "base/uitext.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kToastMs = 3000;
constexpr int kAllDevicesPassed = 7;
const QString kAvatarPlaceholder = QStringLiteral(":/Image/Content/schedule/icon_infobox_avatar.png");

// Puts a mark at the right end of a button, centred on its height.
void placeMark(QWidget* mark, const QWidget* button)
{
    // Tests isHidden() and not isVisible(): a mark whose window is not on screen yet has not been
    // hidden explicitly and still needs its place.
    if (!mark || mark->isHidden())
        return;
    // The 6 pixel device dot on a 130 x 30 button lands 114 pixels from the button's left edge and
    // 12 below its top.
    mark->move(button->x() + button->width() - mark->width() - 10,
               button->y() + button->height() / 2 - mark->height() / 2);
}

// What the settings file keeps of an avatar file: the digest of an uploaded avatar's name
// ("avatar_<digest>.<suffix>"), else the base name of the photo's own file name.
QString storedAvatarName(const QString& path)
{
    const QString name = UserConfig::FileNameOfCacheName(QFileInfo(path).fileName());
    const QString marker = QStringLiteral("avatar_");
    const int start = name.indexOf(marker);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // For "avatar_ab12.png" the text between marker and last dot gives "ab12"; "photo.png" has no
    // marker and gives "photo". With nothing between them, as in "avatar_.png", the result is
    // empty and the caller keeps the stored name.
    if (start < 0 || dot < 0)
        return QFileInfo(name).baseName();
    const int from = start + marker.size();
    return dot > from ? name.mid(from, dot - from) : QString();
}

} // namespace

NavWidget::NavWidget(QWidget* parent)
    : QFrame(parent)
{
    m_avatarDownloader = new DownloadHelper(this);
    setObjectName(QStringLiteral("NavWidget"));
    // Without manual scaling this is 680 - 10 = 670 pixels; the width does not scale.
    setFixedSize(160, scaledMainWindowSize().height() - 10);

    m_avatarLabel = new RoundImgLabel(this);
    m_avatarLabel->setFixedSize(60, 60);
    m_avatarLabel->setRadius(30, 30);
    m_avatarLabel->setImage(kAvatarPlaceholder);
    m_avatarLabel->setBorder(QColor(QStringLiteral("#F0F0F0")), 1);
    m_avatarLabel->setCursor(Qt::PointingHandCursor);

    m_nameLabel = new QLabel(PLoginManager::getInstance()->getLoginInfo().nick_name, this);
    m_nameLabel->setObjectName(QStringLiteral("NavWidget_nameLabel"));

    m_scheduleBtn = new NavNamedButton(NavType::Schedule, this);
    m_historyBtn = new NavNamedButton(NavType::History, this);
    m_icloudBtn = new NavNamedButton(NavType::ICloud, this);
    m_devBtn = new NavNamedButton(NavType::Dev, this);
    m_menuBtn = new NavNamedButton(NavType::Menu, this);
    // Makes the schedule current without emitting btnClicked, so the pages have to start on the
    // schedule by themselves.
    m_scheduleBtn->setChecked(true);
    m_currentBtn = m_scheduleBtn;

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignCenter);
    column->addSpacing(42);
    column->addWidget(m_avatarLabel, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(m_nameLabel, 0, Qt::AlignHCenter);
    column->addSpacing(40);
    column->addWidget(m_scheduleBtn);
    column->addSpacing(10);
    column->addWidget(m_historyBtn);
    column->addSpacing(10);
    column->addWidget(m_icloudBtn);
    column->addSpacing(10);
    column->addWidget(m_devBtn);
    column->addStretch(1);
    column->addWidget(m_menuBtn);
    column->addSpacing(20);

    auto* row = new QHBoxLayout(this);
    // The margins leave 160 - 30 = 130 pixels, exactly the fixed width of a navigation button.
    row->setContentsMargins(15, 0, 15, 0);
    row->addLayout(column);

    // Needs the buttons, the avatar label and the downloader to exist, and has to run before
    // loadAvatar(), which may start a download whose result arrives through these connections.
    createConnections();
    // The score card pops up beside the avatar while the pointer rests on it.
    m_scoreHelper = new NavScoreHelper(this);
    m_scoreHelper->setAnchor(m_avatarLabel);
    // The gift a student chose in class becomes the card's target.
    connect(ClassroomWindowNotifier::getInstance(), &ClassroomWindowNotifier::chooseGiftDidFinish, m_scoreHelper,
            &NavScoreHelper::onFinishedChooseGiftNotifier);
    loadAvatar();
    updateDeviceDetectMark();
    buildMenu();
}

NavWidget::~NavWidget()
{
    // Logging out starts with a click inside this menu, which may still be on the call stack when
    // the bar is destroyed. Deletion therefore waits for the event loop.
    if (m_menuWidget)
        m_menuWidget->deleteLater();
    delete m_userSettingWidget;
}

// Gives null for a number that is not a navigation type, so callers with an unchecked value must
// test the result.
NavNamedButton* NavWidget::button(int navType) const
{
    switch (navType) {
    case NavType::Schedule:
        return m_scheduleBtn;
    case NavType::History:
        return m_historyBtn;
    case NavType::ICloud:
        return m_icloudBtn;
    case NavType::Dev:
        return m_devBtn;
    case NavType::Menu:
        return m_menuBtn;
    default:
        return nullptr;
    }
}

void NavWidget::createConnections()
{
    // The menu button is kept out of this group: it must not become the current page or uncheck
    // one.
    for (NavNamedButton* page : {m_scheduleBtn, m_historyBtn, m_icloudBtn, m_devBtn})
        connect(page, &NavNamedButton::clicked, this, &NavWidget::navBtnClicked);
    connect(m_menuBtn, &NavNamedButton::clicked, this, &NavWidget::menuBtnClicked);
    connect(m_avatarLabel, &RoundImgLabel::clicked, this, &NavWidget::toggleUserSetting);
    connect(m_avatarDownloader, &DownloadHelper::signal_downloadFileNetError, this,
            &NavWidget::OnDownloadAvatarFailed);
    connect(m_avatarDownloader, &DownloadHelper::signal_downloadFileSucceed, this,
            &NavWidget::OnDownloadAvatarSucceed);
    CourseDataHolder* courses = CourseDataHolder::getInstance();
    // Two kinds of update reach the badge: this one carries a difference to add, the next one a
    // new total.
    connect(courses, &CourseDataHolder::incompleteCountChanged, this, &NavWidget::onCourseCornerNeedChanged);
    connect(courses, &CourseDataHolder::incompleteCourseReset, this, &NavWidget::onCourseCornerNeedReset);
    connect(DiskSpaceManager::instance(), &DiskSpaceManager::clearAllCacheFinished, this,
            &NavWidget::onClearCacheFinished);
}

void NavWidget::setNickName(const QString& name)
{
    m_nameLabel->setText(name);
}

void NavWidget::navBtnClicked(NavNamedButton* group)
{
    // A click toggles a checkable button, so clicking the current page would uncheck it; this puts
    // the check back. It also checks the schedule button when the call comes from the badge, where
    // no button was clicked.
    group->setChecked(true);
    if (group == m_currentBtn)
        return;
    if (m_currentBtn)
        m_currentBtn->setChecked(false);
    m_currentBtn = group;
    emit btnClicked(group->type());
}

void NavWidget::onCourseMarkClicked()
{
    // Goes through the normal page change first, so btnClicked, if the page changes at all, is
    // sent before courseMarkClicked.
    navBtnClicked(m_scheduleBtn);
    emit courseMarkClicked();
}

void NavWidget::toast(QWidget* over, const char* key)
{
    // Callers may pass parentWidget(), which is null for a bar without a parent; the toast then
    // appears over the bar itself.
    ToastWidget::showToast(over ? over : this, uiText(key), kToastMs);
}

// ---- avatar ----

void NavWidget::loadAvatar()
{
    UserConfig* user = UserConfig::GetInstance();
    m_avatarUrl = user ? user->GetPhotoUrl() : QString();
    if (!m_avatarUrl.isEmpty()) {
        const QString local = UserSettingWidget::avatarCachePath(m_avatarUrl);
        // A cached file saves the download; otherwise the picture is replaced later, when the
        // download reports success.
        if (!local.isEmpty() && QFileInfo::exists(local))
            setAvatarLocalPath(local);
        else
            downloadAvatar(m_avatarUrl);
    }
    m_avatarLabel->setImage(m_avatarLocalPath);
}

void NavWidget::downloadAvatar(const QString& url)
{
    const QString target = UserSettingWidget::avatarCachePath(url);
    if (target.isEmpty()) {
        // A photo address that names no safe file is not fetched: the picture stays.
        VXLOG_WARNING("avatar not downloaded, no usable file for its address");
        return;
    }
    // The cache folder may not exist on the first download; mkpath creates the missing levels and
    // accepts an existing folder.
    QDir().mkpath(QFileInfo(target).absolutePath());
    m_avatarDownloader->setCoverExisted(false);
    m_avatarDownloader->DownloadFile(url, target);
}

// Records the file for this run and its short name in the settings. It does not touch the label,
// so the caller has to set the image.
void NavWidget::setAvatarLocalPath(const QString& path)
{
    m_avatarLocalPath = path;
    const QString stored = storedAvatarName(path);
    if (!stored.isEmpty())
        GlobalConfig::GetInstance()->SetAvatar(stored);
}

void NavWidget::OnDownloadAvatarFailed()
{
    toast(parentWidget(), "IDS_AVATAR_DOWNLOAD_FAILED");
}

void NavWidget::OnDownloadAvatarSucceed(QString avatar_local_path)
{
    setAvatarLocalPath(avatar_local_path);
    m_avatarLabel->setImage(m_avatarLocalPath);
}

void NavWidget::toggleUserSetting()
{
    // The panel is built on the first click on the avatar and kept for later ones, so these
    // connections are made just once.
    if (!m_userSettingWidget) {
        m_userSettingWidget = new UserSettingWidget;
        connect(m_userSettingWidget, &UserSettingWidget::nickNameUpdated, this, [this] {
            toast(window(), "IDS_NICK_NAME_UPDATE_SUCCEED");
            // The signal is only a notice here; the new name is read back from the user settings.
            if (UserConfig* user = UserConfig::GetInstance())
                m_nameLabel->setText(user->GetNickName());
        });
        connect(m_userSettingWidget, &UserSettingWidget::updateNickNameFailed, this,
                [this] { toast(window(), "IDS_NICK_NAME_NET_ERROR"); });
        connect(m_userSettingWidget, &UserSettingWidget::avatarUpdated, this,
                [this](const QString& url, const QString& path) {
                    toast(window(), "IDS_AVATAR_UPDATE_SUCCEED");
                    // Shows the chosen picture at once. The path and the stored name change only
                    // after the download of the new address succeeds.
                    m_avatarLabel->setImage(path);
                    downloadAvatar(url);
                });
        connect(m_userSettingWidget, &UserSettingWidget::updateAvatarFailed, this,
                [this] { toast(window(), "IDS_AVATAR_UPDATE_NET_ERROR"); });
    }
    // A second click on the avatar closes the panel again.
    if (m_userSettingWidget->isVisible()) {
        m_userSettingWidget->hide();
        return;
    }
    // The panel is a window of its own, so its position is in screen coordinates: 16 pixels right
    // of the avatar and 41 below the top of the bar.
    m_userSettingWidget->move(mapToGlobal(QPoint(m_avatarLabel->x() + m_avatarLabel->width() + 16, 41)));
    // Hidden first, so showing brings it to the front.
    m_userSettingWidget->hide();
    m_userSettingWidget->show();
}

// ---- badge and dot ----

RoundCornerMark* NavWidget::ensureCourseMark()
{
    if (!m_courseMark) {
        // Hidden from the start, so placeMark() skips the badge until it is shown.
        m_courseMark = new RoundCornerMark(7, 7, this);
        m_courseMark->hide();
        connect(m_courseMark, &RoundCornerMark::clicked, this, &NavWidget::onCourseMarkClicked);
    }
    return m_courseMark;
}

RoundCornerMark* NavWidget::ensureDeviceDetectMark()
{
    if (!m_deviceDetectMark) {
        m_deviceDetectMark = new RoundCornerMark(-1, -1, this);
        m_deviceDetectMark->setFixedSize(6, 6);
        m_deviceDetectMark->hide();
    }
    return m_deviceDetectMark;
}

void NavWidget::onCourseCornerNeedChanged(int inc)
{
    // Returns before ensureCourseMark(), so a change of zero does not create the badge.
    if (inc == 0)
        return;
    ensureCourseMark()->addCount(inc);
    update();
}

void NavWidget::onCourseCornerNeedReset(int count)
{
    RoundCornerMark* mark = ensureCourseMark();
    if (count == 0) {
        if (!mark->isHidden())
            mark->hide();
        return;
    }
    // The given count is a total, not a difference, so the old one is cleared before adding.
    mark->clear();
    mark->addCount(count);
    update();
}

void NavWidget::updateDeviceDetectMark()
{
    RoundCornerMark* mark = ensureDeviceDetectMark();
    // Any value other than the full one shows the dot, including a lower one after an earlier
    // pass.
    if (GlobalConfig::GetInstance()->GetDeviceDetectedFlag() != kAllDevicesPassed) {
        mark->show();
        // The repaint is what moves the dot to its button, since paintEvent sets the position.
        update();
    } else if (!mark->isHidden()) {
        mark->hide();
    }
}

void NavWidget::onDeviceDetectedFlagChanged()
{
    updateDeviceDetectMark();
}

void NavWidget::paintEvent(QPaintEvent* event)
{
    // Paints nothing itself: it keeps the marks at the ends of their buttons.
    placeMark(m_courseMark, m_scheduleBtn);
    placeMark(m_deviceDetectMark, m_devBtn);
    QFrame::paintEvent(event);
}

// ---- menu ----

void NavWidget::buildMenu()
{
    m_menuWidget = new NavMenuWidget;
    // As a popup window the menu closes by itself when the user clicks elsewhere; sigCloseMenu,
    // connected below, then unchecks the menu button.
    m_menuWidget->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    m_menuWidget->hide();
    connect(m_menuWidget->quitButton(), &QPushButton::clicked, this, [this] {
        // The menu closes before the signal goes out, so it does not stay open over whatever the
        // receiver shows. The about entry keeps the same order.
        m_menuWidget->close();
        emit menuLogoutBtnClicked();
    });
    connect(m_menuWidget->aboutButton(), &QPushButton::clicked, this, [this] {
        m_menuWidget->close();
        emit menuAboutBtnClicked();
    });
    connect(m_menuWidget->clearCacheButton(), &QPushButton::clicked, this, &NavWidget::onMenuClearCacheBtnClicked);
    connect(m_menuWidget, &NavMenuWidget::autoGLOpened, this, &NavWidget::onAutoGLOpened);
    connect(m_menuWidget, &NavMenuWidget::autoGLClosed, this, &NavWidget::onAutoGLClosed);
    connect(m_menuWidget, &NavMenuWidget::highDPIOpened, this, &NavWidget::onHighDpiScalingOpened);
    connect(m_menuWidget, &NavMenuWidget::highDPIClosed, this, &NavWidget::onHighDpiScalingClosed);
    connect(m_menuWidget, &NavMenuWidget::sigCloseMenu, this, [this] { m_menuBtn->setChecked(false); });
}

void NavWidget::menuBtnClicked(const NavNamedButton* btn)
{
    if (!m_menuWidget)
        buildMenu();
    // The menu is placed in screen coordinates, 10 pixels right of the button. Its frame is 174
    // pixels tall, so starting 136 above the button's top keeps most of it higher than the button.
    const QPoint at = btn->mapToGlobal(QPoint(0, 0));
    m_menuWidget->move(at.x() + btn->width() + 10, at.y() - 136);
    m_menuWidget->show();
}

// Each mode switch is saved through this box: the setting is written in onAccept, so opening the
// box changes nothing yet. The area passed last is the whole window in its own coordinates.
void NavWidget::confirmSwitch(const char* titleKey, const char* textKey, bool withCancel,
                              const std::function<void()>& onAccept)
{
    QWidget* over = window();
    const int buttons = withCancel ? (CustomMsgBox::OkButton | CustomMsgBox::CancelButton) : CustomMsgBox::OkButton;
    CustomMsgBox::showAsync(over, uiText(titleKey), uiText(textKey), onAccept, nullptr, buttons, QString(),
                            QString(), over->rect());
}

void NavWidget::onAutoGLOpened()
{
    // The box may be answered after the bar is gone, for example after a logout, and the callback
    // calls a member. The inner callback uses only the global settings and needs no such guard.
    QPointer<NavWidget> self(this);
    confirmSwitch("IDS_ENSURE_OPEN_COMPATIBLE_MODE", "IDS_OPEN_COMPATIBLE_MODE_DETAIL", true, [self] {
        if (!self)
            return;
        // Turning compatible mode on takes two boxes, a question and then the restart notice; the
        // setting is saved when the second is accepted. The other three switches show the notice
        // alone.
        self->confirmSwitch("IDS_TIP", "IDS_RESTART_TO_OPEN_COMPATIBLE_MODE", false,
                            [] { GlobalConfig::GetInstance()->SetAutoOpenGL(true); });
    });
}

void NavWidget::onAutoGLClosed()
{
    confirmSwitch("IDS_TIP", "IDS_RESTART_TO_CLOSE_COMPATIBLE_MODE", false,
                  [] { GlobalConfig::GetInstance()->SetAutoOpenGL(false); });
}

void NavWidget::onHighDpiScalingOpened()
{
    confirmSwitch("IDS_TIP", "IDS_RESTART_TO_OPEN_SYSTEM_DPI_SCALING", false,
                  [] { GlobalConfig::GetInstance()->SetHighDpiScaling(true); });
}

void NavWidget::onHighDpiScalingClosed()
{
    confirmSwitch("IDS_TIP", "IDS_RESTART_TO_CLOSE_SYSTEM_DPI_SCALING", false,
                  [] { GlobalConfig::GetInstance()->SetHighDpiScaling(false); });
}

void NavWidget::onMenuClearCacheBtnClicked()
{
    m_menuWidget->close();
    // The cache is not cleared while a classroom window exists; the user gets a hint and the menu
    // entry stays usable.
    if (hasClassroomWindow()) {
        toast(parentWidget(), "IDS_LEAVE_CLASS_TIP");
        return;
    }
    // Disabled before clearing starts, so that a finish signal sent during the call still leaves
    // the entry enabled.
    m_menuWidget->setClearCacheEnabled(false);
    DiskSpaceManager::instance()->clearAllCache();
}

void NavWidget::onClearCacheFinished()
{
    // Runs for each finished clearing, whoever started it, because it listens to the shared
    // DiskSpaceManager.
    m_menuWidget->setClearCacheEnabled(true);
}

} // namespace VX
