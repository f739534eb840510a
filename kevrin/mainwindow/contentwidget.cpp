#include "kevrin/mainwindow/contentwidget.h"

#include "base/serverurltable.h"
#include "base/widgets/commontitlebar.h"
#include "kevrin/devicetest/devicedetectview.h"
#include "kevrin/filesystem/filesystemwidget.h"
#include "kevrin/mainwindow/navtype.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/view/courselistfuturewidget.h"
#include "kevrin/mainwindow/schedule/view/courselisthistorywidget.h"
#include "kevrin/mainwindow/schedule/view/scheduleview.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QStackedWidget>
#include <QStyle>
#include <QVariant>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kProductionEnv = 2;
const QString kTitleObjectName = QStringLiteral("ContentWidgetTitle");

} // namespace

ContentWidget::ContentWidget(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ContentWidget"));

    m_pages.insert(NavType::Schedule, makeSchedulePage());
    m_pages.insert(NavType::History, makeHistoryPage());
    m_pages.insert(NavType::ICloud, makeCloudDrivePage());
    m_pages.insert(NavType::Dev, makeDevicePage());

    m_titleBar = new CommonTitleBar;
    m_titleBar->setFixedHeight(36);
    m_titleBar->setObjectName(kTitleObjectName);

    m_stackedWidget = new QStackedWidget;
    m_stackedWidget->setContentsMargins(0, 0, 0, 0);
    for (QWidget* page : qAsConst(m_pages))
        m_stackedWidget->addWidget(page);
    m_stackedWidget->setCurrentWidget(m_pages.value(NavType::Schedule));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_stackedWidget);

    m_titleBar->setTitle(titleText(QString()));

    // The upcoming page is current and loads its courses now (the bar's badge counts them);
    // the past page loads its first pages beside it.
    auto* future = qobject_cast<ScheduleViewV2*>(m_pages.value(NavType::Schedule));
    auto* history = qobject_cast<ScheduleViewV2*>(m_pages.value(NavType::History));
    m_scheduleViewManager = new ScheduleViewManager(this);
    m_scheduleViewManager->setFutureView(future);
    m_scheduleViewManager->setHistoryView(history);
    m_scheduleViewManager->setCurrentView(future);
    history->refresh();
    if (CourseDataHolder* holder = CourseDataHolder::getInstance()) {
        connect(holder, &CourseDataHolder::courseOver, m_scheduleViewManager, &ScheduleViewManager::onCourseOver);
        connect(holder, &CourseDataHolder::courseUpdated, m_scheduleViewManager, &ScheduleViewManager::onCourseOver);
    }
    connect(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::loginResponseNotify, m_scheduleViewManager,
            &ScheduleViewManager::onLoginResponse);
}

QWidget* ContentWidget::makePlaceholderPage(int type)
{
    auto* page = new QFrame(this);
    page->setObjectName(QStringLiteral("ContentPlaceholderPage"));
    page->setProperty("navType", QVariant(type));
    return page;
}

// Upcoming courses: the schedule page with its code entry, trial and supervision buttons.
QWidget* ContentWidget::makeSchedulePage()
{
    return new ScheduleViewV2(ScheduleViewV2::Upcoming, this);
}

// Past courses: the schedule page with its course-number entry.
QWidget* ContentWidget::makeHistoryPage()
{
    return new ScheduleViewV2(ScheduleViewV2::Past, this);
}

// The cloud drive, with its page title.
QWidget* ContentWidget::makeCloudDrivePage()
{
    auto* page = new FileSystemWidget(this);
    page->addTitle();
    return page;
}

// The device tests; their outcomes reach the bar's device dot.
QWidget* ContentWidget::makeDevicePage()
{
    auto* page = new DeviceDetectView(this);
    connect(page, &DeviceDetectView::deviceDetectedFlagChanged, this, &ContentWidget::deviceDetectedFlagChanged);
    return page;
}

QString ContentWidget::titleText(const QString& title)
{
    const ServerUrlTable* urls = ServerUrlTable::GetInstance();
    if (urls->GetEnv() != kProductionEnv)
        return title + urls->GetEnvName().toUpper();
    return title;
}

QWidget* ContentWidget::currentPage() const
{
    return m_stackedWidget->currentWidget();
}

void ContentWidget::repolishTitleBar()
{
    m_titleBar->setObjectName(kTitleObjectName);
    m_titleBar->style()->unpolish(m_titleBar);
    m_titleBar->style()->polish(m_titleBar);
}

void ContentWidget::navTo(int type)
{
    QWidget* page = m_pages.value(type);
    if (!page)
        return;
    m_titleBar->setTitle(titleText(QString()));
    repolishTitleBar();
    m_stackedWidget->setCurrentWidget(page);
    // A schedule page that missed changes reloads when it is shown.
    if (type == NavType::Schedule || type == NavType::History)
        m_scheduleViewManager->setCurrentView(page);
    // The device list may have changed meanwhile; no test runs on a page not shown.
    if (auto* devices = qobject_cast<DeviceDetectView*>(m_pages.value(NavType::Dev))) {
        if (type == NavType::Dev)
            devices->refreshAll();
        else
            devices->stopAll();
    }
}

void ContentWidget::forwardToSchedule()
{
    // The bar has already selected the upcoming page.
    if (auto* page = qobject_cast<ScheduleViewV2*>(m_pages.value(NavType::Schedule)))
        page->locateCurrentCourse();
}

} // namespace VX
