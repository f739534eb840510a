/*
 * Runs the supervision window and keeps track of the one current instance. The constructor builds
 * the services, lays out the widgets, connects everything and then sends two requests; the host
 * address reply sets up the peeker and starts the class list, and each page that arrives swaps
 * between the grid and an empty picture. Picking a class goes to the launcher under a loading
 * mask, which stays until a failure, a refusal or a change of classroom window. Closing stops the
 * peeker thread before the list view it calls into can be deleted.
 */
#include "kevrin/supervisionwindow/supervisionwindow.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/classroomwindownotifier.h"
#include "kevrin/classroomwindow/launcher/classroomlauncher.h"
#include "kevrin/common/commonloadingview.h"
#include "kevrin/http/supervisionhttphelper.h"
#include "kevrin/supervisionwindow/data/supervisioncoursemanager.h"
#include "kevrin/supervisionwindow/peeker/supervisionpeekerservice.h"
#include "kevrin/supervisionwindow/supervisionfiltertoolbar.h"
#include "kevrin/supervisionwindow/supervisionlistview.h"
#include "kevrin/supervisionwindow/supervisionpageselector.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace VX {

namespace {

// Turns null by itself when the window is deleted, so the static functions never hold a dangling
// pointer.
QPointer<SupervisionWindow> g_window;
constexpr int kTitleBarHeight = 34;
// Height left free under the title bar for the filter toolbar and the page selector, which
// showEvent places by hand.
constexpr int kToolBand = 50;
constexpr int kCellWidth = 160;

} // namespace

void SupervisionWindow::showInstance()
{
    if (!g_window) {
        g_window = new SupervisionWindow();
        // Leaving the program closes the window too, so the peeker is joined before exit.
        connect(qApp, &QCoreApplication::aboutToQuit, g_window.data(), [] { closeInstance(); });
    }
    g_window->showNormal();
    g_window->raise();
    g_window->activateWindow();
}

void SupervisionWindow::closeInstance()
{
    if (!g_window)
        return;
    // The pointer is cleared before close(), so code that runs during the close already finds no
    // instance. Deletion comes later, because WA_DeleteOnClose goes through deleteLater.
    SupervisionWindow* window = g_window;
    g_window = nullptr;
    window->close();
}

SupervisionWindow* SupervisionWindow::currentInstance()
{
    return g_window.data();
}

// The order matters: the peeker service takes the course manager, the list view takes both, and
// the connections must stand before the first request so that no reply is missed.
SupervisionWindow::SupervisionWindow()
    : ShadowDlg(nullptr)
{
    m_courseManager = new SupervisionCourseManager(this);
    m_peekerService = new SupervisionPeekerService(m_courseManager, this);
    m_api = new SupervisionHttpHelper(this);
    m_launcher = new ClassroomLauncher(this);
    computeGrid();
    initUi();
    initConnections();
    m_api->fetchOrgConf();
    m_api->fetchMonitorHost();
}

// The base destructors delete the child widgets after this body, so the list view is still alive
// here. After a normal close this is the second destroyPeeker call, which it has to tolerate.
SupervisionWindow::~SupervisionWindow()
{
    // The peeker's thread calls into the list view: it is joined before the view goes.
    m_peekerService->destroyPeeker();
    if (g_window == this)
        g_window = nullptr;
}

void SupervisionWindow::initUi()
{
    setWindowIcon(QIcon(QStringLiteral(":/Icon/logo.ico")));
    setWindowTitle(uiText("IDS_COURSE_SUPERVISION"));
    setAttribute(Qt::WA_DeleteOnClose);
    addTitleButtons(CloseButton | MinimizeButton);
    setTitleButtonObjectName(CloseButton, QStringLiteral("SupervisionWindowCloseBtn"));
    setTitleButtonObjectName(MinimizeButton, QStringLiteral("SupervisionWindowMiniBtn"));
    setTitleButtonFixedSize(CloseButton, QSize(20, 20));
    setTitleButtonFixedSize(MinimizeButton, QSize(20, 20));
    setTitleButtonTopMargin(9);

    QFrame* content = contentFrame();
    content->setObjectName(QStringLiteral("SupervisionWindow"));
    content->setFixedSize(windowSize());
    setDragAreaHeight(kTitleBarHeight);

    auto* titleBar = new CommonTitleBar(content);
    titleBar->setObjectName(QStringLiteral("SupervisionWindowTitleBar"));
    titleBar->setFixedHeight(kTitleBarHeight);
    auto* title = new QLabel(uiText("IDS_COURSE_SUPERVISION"), content);
    title->setObjectName(QStringLiteral("SupervisionWindowTitle"));
    title->move(20, 3);

    m_listView = new SupervisionListView(m_courseManager, m_peekerService, content);
    m_pageSelector = new SupervisionPageSelector(m_courseManager, content);
    // A child of the window itself, not of the content frame, and outside the layout, so showEvent
    // adds the shadow width when placing it.
    m_toolbar = new PSupervisionFilterToolbar(this);
    connect(m_toolbar, &PSupervisionFilterToolbar::sigFilterDataChanged, this, &SupervisionWindow::onFilterDataChanged);

    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    // The title bar, this band and the margin put the list 34 + 50 + 8 = 92 pixels below the top
    // of the content.
    layout->addSpacing(kToolBand);
    layout->addSpacing(verticalMargin());
    layout->addWidget(m_listView);
    title->raise();
}

void SupervisionWindow::initConnections()
{
    connect(m_courseManager, &SupervisionCourseManager::fetchCourseFailed, this, &SupervisionWindow::onNetError);
    connect(m_courseManager, &SupervisionCourseManager::pageMateUpdated, this, &SupervisionWindow::onPageMateUpdated);
    connect(m_courseManager, &SupervisionCourseManager::pageCountIncreased, this, [this](int) {
        if (m_emptyWidget)
            m_emptyWidget->hide();
        m_pageSelector->show();
    });
    connect(m_api, &SupervisionHttpHelper::sigOrgConfFinished, this, &SupervisionWindow::onOrgConfFinished);
    connect(m_api, &SupervisionHttpHelper::fetchMonitorHostReply, this, &SupervisionWindow::onMonitorHostReply);
    connect(m_api, &SupervisionHttpHelper::fetchMonitorHostNetError, this, &SupervisionWindow::onNetError);
    connect(m_pageSelector, &SupervisionPageSelector::previousPage, m_courseManager, &SupervisionCourseManager::gotoNextPage);
    connect(m_pageSelector, &SupervisionPageSelector::nextPage, m_courseManager, &SupervisionCourseManager::gotoPrevPage);
    connect(m_launcher, &ClassroomLauncher::fetchCourseInfoNetError, this, [this] {
        ToastWidget::showToast(this, uiText("IDS_FETCH_COURSE_INFO_NET_ERROR"), 3000);
        hideMask();
    });
    connect(m_launcher, &ClassroomLauncher::enterRoomRejected, this, &SupervisionWindow::onEnterRoomRejected);
    connect(m_listView, &SupervisionListView::courseSelected, this, &SupervisionWindow::onCourseSelected);
    // Ends the mask that a sent launch put up. With this as context, the connection goes away
    // together with the window.
    connect(ClassroomWindowNotifier::getInstance(), &ClassroomWindowNotifier::currentClassroomWindowChanged, this,
            [this] { hideMask(); });
}

void SupervisionWindow::hideMask()
{
    if (m_loadingMask)
        m_loadingMask->hide();
}

void SupervisionWindow::onPageMateUpdated(int, int, const QList<SupervisionCourseInfo>& courses)
{
    // The opening mask lasts until the first page arrives, whether it holds classes or not; from
    // then on showEvent no longer puts it up.
    if (m_firstLoad) {
        hideMask();
        m_pageSelector->hide();
        m_firstLoad = false;
    }
    if (courses.isEmpty()) {
        showEmptyWidget();
    } else {
        if (m_emptyWidget)
            m_emptyWidget->hide();
        m_pageSelector->show();
    }
}

void SupervisionWindow::onOrgConfFinished(const GetOrgConfReponse& resp, bool ok)
{
    if (ok)
        m_toolbar->setOrgConf(resp);
    else
        ToastWidget::showToast(this, uiText("IDS_FETCH_SUBJECT_NET_ERROR"), 3000);
}

void SupervisionWindow::onMonitorHostReply(const QString& address)
{
    // The peeker gets its host address before the class list is requested, so it has it when a
    // page comes in.
    m_peekerService->initHostInfo(address);
    m_courseManager->fetchCourse();
}

void SupervisionWindow::onNetError()
{
    // The box is asynchronous and the window may be deleted before it is answered; the guarded
    // pointer then makes the callback do nothing.
    QPointer<SupervisionWindow> self(this);
    CustomMsgBox::showAsync(
        this, uiText("IDS_TIP"), uiText("IDS_NET_ERROR"),
        [self] {
            if (self)
                self->close();
        },
        [] {},
        CustomMsgBox::OkButton, QString(), QString(), QRect());
}

void SupervisionWindow::onEnterRoomRejected(const QString& detail)
{
    ToastWidget::showToast(this, detail, 3000);
    hideMask();
}

void SupervisionWindow::onCourseSelected(const QString& courseId)
{
    if (ClassroomLauncher::isHostOfCurrentClass()) {
        ToastWidget::showToast(this, uiText("IDS_LEAVE_CLASS_TIP"), 3000);
        return;
    }
    // A sent launch is answered later: the mask stays until a network error, a rejection or a
    // change of classroom window hides it. For a class already open, the current classroom window,
    // if any, comes to the front. Other results change nothing.
    switch (m_launcher->launchById(courseId)) {
    case IClassroomLauncher::LaunchSent:
        showLoadingMask();
        break;
    case IClassroomLauncher::LaunchAlreadyOpen:
        if (ClassroomWindow* window = ClassroomWindow::currentWindow()) {
            window->showNormal();
            window->activateWindow();
        }
        break;
    default:
        break;
    }
}

void SupervisionWindow::onFilterDataChanged(const SupervisionFilteredData::Data& data)
{
    if (m_courseManager)
        m_courseManager->filter(data);
}

void SupervisionWindow::showLoadingMask()
{
    // Built on first use and then reused, keeping the size the window had at that moment.
    if (!m_loadingMask) {
        m_loadingMask = new QFrame(this);
        m_loadingMask->setObjectName(QStringLiteral("SupervisionWindowMask"));
        m_loadingMask->resize(size());
        auto* loading = new CommonLoadingView(QStringLiteral(":/Lottie/web_loading.json"), LottieView::AutoPlay, m_loadingMask);
        loading->setFixedSize(80, 80);
        auto* layout = new QVBoxLayout(m_loadingMask);
        layout->addWidget(loading, 0, Qt::AlignCenter);
    }
    m_loadingMask->move(0, 0);
    m_loadingMask->show();
    m_loadingMask->raise();
}

void SupervisionWindow::showEmptyWidget()
{
    if (!m_emptyWidget) {
        m_emptyWidget = new QFrame(this);
        m_emptyWidget->setObjectName(QStringLiteral("SupervisionWindowEmptyWidget"));
        m_emptyWidget->setFixedSize(m_listView->size());
        auto* icon = new QLabel(m_emptyWidget);
        icon->setObjectName(QStringLiteral("SupervisionWindowEmptyWidget_icon"));
        icon->setFixedSize(74, 22);
        icon->setScaledContents(true);
        auto* layout = new QVBoxLayout(m_emptyWidget);
        layout->addWidget(icon, 0, Qt::AlignCenter);
    }
    m_emptyWidget->move(m_listView->pos() + QPoint(5, 0));
    m_emptyWidget->show();
    m_emptyWidget->raise();
    m_pageSelector->hide();
}

void SupervisionWindow::showEvent(QShowEvent* event)
{
    if (m_firstLoad) {
        showLoadingMask();
        m_pageSelector->hide();
    }
    // Raised after the mask, so the toolbar lies above it during the first load.
    m_toolbar->move(shadowWidth() + horizontalMargin(), 48);
    m_toolbar->raise();
    m_pageSelector->move(width() - shadowWidth() - kCellWidth - 22, 48);
    m_pageSelector->raise();
    move(centredPosition());
    ShadowDlg::showEvent(event);
    // Repeated after the base handler so that this position is the last one set.
    move(centredPosition());
}

void SupervisionWindow::closeEvent(QCloseEvent* event)
{
    // Deletion waits for the event loop, so the peeker is stopped here rather than left to the
    // destructor.
    m_peekerService->destroyPeeker();
    // Already null when closeInstance started the close; this covers a close from the title bar.
    if (g_window == this)
        g_window = nullptr;
    ShadowDlg::closeEvent(event);
}

} // namespace VX
