/*
 * Runs the signed-in session: the window builds its pages, wires the services' signals to its
 * slots, then starts the connections to the server. Pages and services reach it through signals or
 * instance(). Leaving goes through logout(), which records the reason and closes the window;
 * closeEvent() refuses while a class window is open, otherwise it calls signOut() and, for a
 * logout, opens the login window. signOut() clears the state that outlives the window and does its
 * work once per window.
 */
#include "kevrin/mainwindow/mainwindow.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"

#include "base/logfront.h"
#include "base/singleapplication.h"
#include "kevrin/classroomwindow/classroomwindownotifier.h"
#include "kevrin/classroomwindow/launcher/classroomlauncher.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/common/commonloadingview.h"
#include "kevrin/common/diskspacemanager.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/filesystem/filesystemtransstatemsgbox.h"
#include "kevrin/filesystem/globalfilesystemmodel.h"
#include "kevrin/filesystem/notifier/filesystemnotifier.h"
#include "kevrin/filesystem/upload/filesystemuploader.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/netstatuslistener.h"
#include "kevrin/loginshared/loginshared.h"
#include "kevrin/loginwindow/loginwindow.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/mainwindow/about/aboutdlg.h"
#include "kevrin/mainwindow/contentwidget.h"
#include "kevrin/mainwindow/navtype.h"
#include "kevrin/mainwindow/schedule/view/scheduleview.h"
#include "kevrin/platform/mainwindowsize.h"
#include "kevrin/mainwindow/navwidget.h"
#include "kevrin/mainwindow/nicknameprompt.h"
#include "kevrin/mainwindow/predownload/maincoursewarecachemanager.h"
#include "kevrin/mainwindow/schedule/coursematewidget.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/data/coursepageddatafilter.h"
#include "kevrin/mainwindow/tokenkeeper/tokenkeeper.h"
#include "kevrin/model/course/iclassroomlauncher.h"
#include "kevrin/plogin/ploginmanager.h"
#include "kevrin/plogin/reloginhttphelper.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/globalwebsocketmanager.h"
#include "kevrin/websocket/websocketjobdispatcher.h"
#include "base/uitext.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QQuickWindow>
#include <QStackedWidget>
#include <QTimer>

namespace VX {

namespace {

constexpr int kToastMs = 3000;
constexpr int kLoadingSize = 80;
constexpr int kLoadingHideDelayMs = 200;
// The one launch() result that is answered with a toast here; the others are only logged.
constexpr int kLaunchPending = 2;

// Set by the constructor and cleared by signOut(), so it can be null while a signed-out window
// object still exists.
MainWindow* g_instance = nullptr;

MainWindow::LauncherFactory defaultLauncherFactory()
{
    return [](QObject* parent) -> IClassroomLauncher* { return new ClassroomLauncher(parent); };
}

// The stored function is never empty, since setClassroomLauncherFactory() replaces an empty one
// with the default. The launcher it returns may still be null, which is why m_classroomLauncher is
// tested before use.
MainWindow::LauncherFactory& launcherFactory()
{
    static MainWindow::LauncherFactory factory = defaultLauncherFactory();
    return factory;
}

} // namespace

// The order matters: the helper objects come first because createConnections() connects them, the
// instance and the schedule host are set before initUi() so that they are in place while the pages
// are built, and the server connection is started only once the slots are connected.
MainWindow::MainWindow(QWidget* parent)
    : ShadowDlg(parent)
{
    m_fileSystemNotifier = new FileSystemNotifier(this);
    m_netStatusListener = new NetStatusListener(nullptr, this);
    m_reloginHttp = new ReloginHttpHelper(this);
    m_classroomLauncher = launcherFactory()(this);
    g_instance = this;
    setScheduleHost(this);

    initUi();
    if (m_classroomLauncher)
        m_classroomLauncher->enableNameCheck();
    createConnections();

    m_tokenKeeper = new TokenKeeper(this);
    m_tokenKeeper->start();

    CourseMateWidget::createInstance(this);

    if (SingleApplication* single = SingleApplication::instance())
        connect(single, &SingleApplication::messageAvailable, this, &MainWindow::onAppMessage);

    // Undone in signOut(), so that no response error is reported to a window that has signed out.
    registerResponseErrorWindow(this);

    GlobalWebSocketManager::instance()->connectServer();
    TimeCalibrator::instance()->requestServerTime();
    checkOpenGLMode();
    MainCoursewareCacheManager::instance();
    GlobalFileSystemModel::instance()->cdRoot();
}

// Covers a window destroyed without being closed; after a normal close signOut() returns at once.
// The child objects it uses are still alive here, as Qt deletes them later, in the base
// destructor.
MainWindow::~MainWindow()
{
    signOut();
}

MainWindow* MainWindow::instance()
{
    return g_instance;
}

void MainWindow::setClassroomLauncherFactory(LauncherFactory factory)
{
    launcherFactory() = factory ? std::move(factory) : defaultLauncherFactory();
}

void MainWindow::adaptToScreen()
{
    MainWindowHost::adaptToScreen();
}

void MainWindow::initUi()
{
    setObjectName(QStringLiteral("MainWindow"));
    setFixedSize(scaledMainWindowSize());
    setWindowIcon(QIcon(QStringLiteral(":/Icon/logo.ico")));
    addTitleButtons(CloseButton | MinimizeButton);
    setWindowTitle(uiText("IDS_APP_NAME"));

    m_navWidget = new NavWidget(this);
    m_navWidget->setFocus();
    // Made without a parent: the stack takes ownership of it in addWidget(), and the layout then
    // hands the stack to the content frame.
    m_contentWidget = new ContentWidget;
    m_stack = new QStackedWidget;
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_contentWidget);

    auto* layout = new QHBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_navWidget);
    layout->addWidget(m_stack);
}

// Needs the widgets from initUi() and the helpers from the constructor. Signals that carry a
// refusal text go straight to toast(), and a refused name opens the nickname prompt instead.
void MainWindow::createConnections()
{
    connect(m_navWidget, &NavWidget::btnClicked, this, &MainWindow::navTo);
    // A logout chosen in the menu has no reason to explain, so its detail is empty.
    connect(m_navWidget, &NavWidget::menuLogoutBtnClicked, this, [this] { logout(QString()); });
    // Queued: the dialog opens after the click that asked for it has been handled.
    connect(m_navWidget, &NavWidget::menuAboutBtnClicked, this, &MainWindow::showAboutDlg, Qt::QueuedConnection);
    connect(m_contentWidget, &ContentWidget::deviceDetectedFlagChanged, m_navWidget,
            &NavWidget::onDeviceDetectedFlagChanged);
    connect(m_navWidget, &NavWidget::courseMarkClicked, m_contentWidget, &ContentWidget::forwardToSchedule);
    connect(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::forceLogoutNotify, this,
            &MainWindow::slotForceLogout);
    // A class window closed by a forced logout: the close refused while it was open goes now.
    connect(ClassroomWindowNotifier::getInstance(), &ClassroomWindowNotifier::closeForforceLogout, this,
            &MainWindow::slotForceLogout);
    connect(m_fileSystemNotifier, &FileSystemNotifier::fileStatusUpdated, this, &MainWindow::slotFileTransFailed);
    connect(m_netStatusListener, &NetStatusListener::httpFatalErrorOccurred, this, &MainWindow::relogin);
    connect(m_reloginHttp, &ReloginHttpHelper::reloginSucceed, this, &MainWindow::reloginSucceed);
    // A renewed login brings the schedule's pages up to date.
    for (int type : {NavType::Schedule, NavType::History}) {
        // The cast leaves out a page that is not a schedule view, so this loop does not depend on
        // what the content widget put there.
        if (auto* schedule = qobject_cast<ScheduleViewV2*>(m_contentWidget->page(type)))
            connect(this, &MainWindow::reloginSucceed, schedule, &ScheduleViewV2::refresh);
    }
    // A failed re-login ends the session, with the expired login as the reason handed to the login
    // window.
    connect(m_reloginHttp, &ReloginHttpHelper::reloginFailed, this,
            [this] { logout(uiText("IDS_LOGIN_TOKEN_EXPIRED")); });
    if (m_classroomLauncher) {
        connect(m_classroomLauncher, &IClassroomLauncher::enterRoomRejected, this, &MainWindow::toast);
        connect(m_classroomLauncher, &IClassroomLauncher::enterReplayRejected, this, &MainWindow::toast);
        connect(m_classroomLauncher, &IClassroomLauncher::checkNameRejected, this, &MainWindow::showNickNameSetting);
        connect(m_classroomLauncher, &IClassroomLauncher::fetchCourseInfoNetError, this,
                [this] { toast(uiText("IDS_FETCH_COURSE_INFO_NET_ERROR")); });
    }
    DiskSpaceManager* diskSpace = DiskSpaceManager::instance();
    connect(diskSpace, &DiskSpaceManager::clearAllCacheStart, this, &MainWindow::onClearAllCacheStart);
    connect(diskSpace, &DiskSpaceManager::clearAllCacheFinished, this, &MainWindow::onClearAllCacheFinished);
}

void MainWindow::toast(const QString& text)
{
    ToastWidget::showToast(this, text, kToastMs);
}

void MainWindow::navTo(int type)
{
    m_contentWidget->navTo(type);
}

// Only one class can be open, so a second request gets a toast and nothing is launched. Without a
// launcher the request is logged and dropped.
void MainWindow::EnterRoom(const CourseInfo& info)
{
    VXLOG_TRACE_FUNC();
    if (hasClassroomWindow()) {
        toast(uiText("IDS_PLEASE_LEAVE_CLASS"));
        return;
    }
    if (!m_classroomLauncher) {
        VXLOG_WARNING("no classroom launcher, class not entered", info.course_id);
        return;
    }
    const int res = m_classroomLauncher->launch(info);
    VXLOG_INFO(QStringLiteral("res=%1,couse_info.room_id=%2,couse_info.host_uid=%3,couse_info.course_id=%4")
                   .arg(res)
                   .arg(info.room_id)
                   .arg(info.host_uid)
                   .arg(info.course_id));
    if (res == kLaunchPending)
        toast(uiText("IDS_CLASSROOM_LAUNCHING"));
}

void MainWindow::EnterRoomReplay(const CourseInfo& info)
{
    VXLOG_TRACE_FUNC();
    if (!m_classroomLauncher) {
        VXLOG_WARNING("no classroom launcher, replay not entered", info.course_id);
        return;
    }
    // No result is looked at here; a refusal comes back through enterReplayRejected and is shown
    // as a toast.
    m_classroomLauncher->launchReplay(info);
}

// The flag and the detail must be set before close(), because closeEvent() reads them to decide
// whether to open the login window and what it says. If the close is refused for an open class,
// both stay set for the next attempt.
void MainWindow::logout(const QString& detail)
{
    m_isLogout = true;
    m_logoutDetail = detail;
    emit sigLogout(detail);
    close();
}

void MainWindow::doLogout(const QString& detail)
{
    logout(detail);
}

// Can run twice for one forced logout: first on the service's notice, when an open class blocks
// the close, then when the class window has gone. The pointers are null the second time, and
// deleting null does nothing.
void MainWindow::slotForceLogout()
{
    // The service ended this login: nothing may renew it, even while an open class keeps the
    // window up until the class window has gone. The keep-alive goes, with its answer on the
    // way (a stopped one would start again on the next network report), and so does the
    // re-login requester.
    delete m_tokenKeeper;
    m_tokenKeeper = nullptr;
    delete m_reloginHttp;
    m_reloginHttp = nullptr;
    logout(uiText("IDS_FORCE_LOGOUT_CLASSROOM"));
}

// Any status but 3 is ignored. The box gets the file name without its folder: "docs/a.pdf" is
// shown as "a.pdf".
void MainWindow::slotFileTransFailed(FileStatusInfo info)
{
    if (info.transStatus != 3)
        return;
    auto* box = new FileSystemTransStateMsgBox(QFileInfo(info.filePath).fileName(), info.transResultCode,
                                               info.transResultMsg, this);
    box->show();
}

// The class check comes before the attempt is marked as used, so a 401 during a class does not
// cost the login its one attempt.
void MainWindow::relogin()
{
    // Every 401 comes here; a login gets one re-login attempt, never one after a forced logout.
    if (hasClassroomWindow()) {
        VXLOG_INFO("401 during a class, no re-login");
        return;
    }
    if (!m_reloginHttp) {
        VXLOG_INFO("401 after sign-out or a forced logout, dropped");
        return;
    }
    if (m_reloginTried) {
        VXLOG_INFO("401 after this login's re-login attempt, dropped");
        return;
    }
    // Set before the request goes out, so that further 401s arriving while it is under way are
    // dropped.
    m_reloginTried = true;
    m_reloginHttp->relogin();
}

void MainWindow::showNickNameSetting(CourseInfo course_info)
{
    openNickNamePrompt(this, course_info);
}

// The dialog is created on the first request and shown again on later ones, so it relies on its
// own show and hide events to reset its state.
void MainWindow::showAboutDlg()
{
    if (!m_aboutDlg)
        m_aboutDlg = new AboutDlg(this);
    m_aboutDlg->show();
}

void MainWindow::onClearAllCacheStart()
{
    if (!m_loadingView) {
        m_loadingView = new CommonLoadingView(QStringLiteral(":/Lottie/web_loading.json"), LottieView::AutoPlay, this);
        m_loadingView->setFixedSize(kLoadingSize, kLoadingSize);
        // Centres the view: in a window 1000 wide, x is 500 - 40 = 460. This is worked out only
        // when the view is created.
        m_loadingView->move(width() / 2 - kLoadingSize / 2, height() / 2 - kLoadingSize / 2);
    }
    m_loadingView->show();
}

void MainWindow::onClearAllCacheFinished()
{
    toast(uiText("IDS_CLEAR_CACHE_FINISHED"));
    // isHidden() tells whether the view itself was hidden, whatever the state of the window around
    // it, so the view is also put away while the window is not visible.
    if (m_loadingView && !m_loadingView->isHidden()) {
        // With the view as its context, the timer is dropped if the view is destroyed within the
        // delay.
        QTimer::singleShot(kLoadingHideDelayMs, m_loadingView, [view = m_loadingView] { view->hide(); });
    }
}

// An open class window is brought forward in place of this one.
void MainWindow::onAppMessage(const QString& message)
{
    ClassroomWindowAccess* classroom = currentClassroomWindow();
    raiseOnAppShow(classroom ? classroom->classroomWidget() : this, message);
}

// Only logs. The attributes are tested in a fixed order and the first one set decides the line
// written.
void MainWindow::checkOpenGLMode()
{
    if (QCoreApplication::testAttribute(Qt::AA_UseDesktopOpenGL))
        VXLOG_INFO("Global Renderer: Desktop");
    else if (QCoreApplication::testAttribute(Qt::AA_UseOpenGLES))
        VXLOG_INFO("Global Renderer: OpenGLES");
    else if (QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL))
        VXLOG_INFO("Global Renderer: Software");
    else
        VXLOG_INFO("Global Renderer: Default");
    VXLOG_INFO(QStringLiteral("QtQuick Renderer::QQuickWindow::sceneGraphBackend()=%1")
                   .arg(QQuickWindow::sceneGraphBackend()));
}

void MainWindow::showEvent(QShowEvent* event)
{
    // In place of the dialog bases' handling: the window is not centred on showing.
    QWidget::showEvent(event);
    // The zero delay puts the nickname check off until control is back in the event loop, after
    // this show event. The empty CourseInfo means that no class is waiting for the name.
    QTimer::singleShot(0, this, [this] {
        if (!IClassroomLauncher::checkNickName())
            showNickNameSetting(CourseInfo());
    });
}

// signOut() has to run before the login window is created: it resets objects shared by the whole
// process, and running it later could wipe what the next login has set up. A close without a
// logout opens no login window.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (hasClassroomWindow()) {
        toast(uiText("IDS_LEAVE_CLASS_TIP"));
        event->ignore();
        return;
    }
    SupervisionWindow::closeInstance();
    signOut();
    if (m_isLogout) {
        // Has no parent, because this window is closing and would take a child window with it.
        auto* loginWindow = new LoginWindow;
        loginWindow->showLogoutMessage(m_logoutDetail);
        loginWindow->show();
        loginWindow->activateWindow();
    }
    event->accept();
}

// Reached from closeEvent() and again from the destructor. The guard matters because a new login
// may have begun in between, and a second pass would reset the shared objects that login is using.
void MainWindow::signOut()
{
    if (m_signedOut)
        return;
    m_signedOut = true;
    // Cleared only while they still point here, so that a newer window that has taken over the
    // instance or the schedule host keeps it.
    if (g_instance == this)
        g_instance = nullptr;
    if (scheduleHost() == this)
        setScheduleHost(nullptr);
    GlobalWebSocketManager::instance()->logout();
    // Null after a forced logout, which has already deleted the keep-alive.
    if (m_tokenKeeper)
        m_tokenKeeper->stop();
    unregisterResponseErrorWindow(this);
    CourseMateWidget::destroyInstance();
    // A re-login answering after this would sign the user in again.
    delete m_reloginHttp;
    // relogin() tests this pointer, so a 401 that arrives after sign-out is logged and dropped.
    m_reloginHttp = nullptr;
    // The course holders outlive the window: the next user must not see these courses.
    CourseDataHolder::getInstance()->reset();
    CoursePagedDataHolder::getInstance()->reset();
    CoursePagedDataFilter::getInstance()->reset();
    // The drive outlives the window too: this account's uploads end here, the upload library
    // started for it goes, and the next account starts from an empty listing.
    FileSystemUploadTableModel::resetInstance();
    FileSystemUploader::release();
    GlobalFileSystemModel::instance()->reset();
    UserConfig::DestroyInstance();
    PLoginManager::getInstance()->clear();
    MainCoursewareCacheManager::stopAll();
    DiskSpaceManager::instance()->stopClearAllCache();
    VXLOG_INFO("signed out", m_isLogout);
}

} // namespace VX
