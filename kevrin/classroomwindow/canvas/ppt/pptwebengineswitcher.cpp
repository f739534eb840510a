#include "kevrin/classroomwindow/canvas/ppt/pptwebengineswitcher.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebenginerecoveryhelper.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebengineview.h"

namespace VX {

PPTWebEngineSwitcher::PPTWebEngineSwitcher(PPTWebEngineView* view) : QObject(view), m_view(view)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(300);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (m_syncPending)
            syncOnSwitchIn();
    });
}

void PPTWebEngineSwitcher::switchIn()
{
    if (m_view->webView())
        return;
    m_switchedOut = false;
    m_view->createWebView();
    m_view->openContent();
    m_view->layoutPage();
    m_syncPending = true;
    if (!m_loadingEnd)
        m_loadingEnd = connect(m_view, &PPTWebEngineView::signal_pptLoadingEnd, this,
                               &PPTWebEngineSwitcher::onLoadFinished, Qt::DirectConnection);
}

void PPTWebEngineSwitcher::switchOut()
{
    VXLOG_DEBUG("PPTWebEngineSwitcher::switchOut");
    m_switchedOut = true;
    m_settle.stop();
    m_view->destroyWebView();
}

void PPTWebEngineSwitcher::onLoadFinished()
{
    // A reload after the render process ended is the recovery helper's to restore, without
    // publishing; the switcher keeps waiting for a later load.
    if (m_view->recoveryHelper()->isRecovering())
        return;
    m_settle.start();
}

void PPTWebEngineSwitcher::syncOnSwitchIn()
{
    const PPTSyncCommand cmd = m_view->positionToRestore();
    VXLOG_INFO(QStringLiteral("cmd.slide=%1,cmd.step=%2").arg(cmd.slide).arg(cmd.step));
    // At the start of the deck there is nothing to do yet; the page's next ready tries again.
    if (cmd.slide == 1 && cmd.step == 0)
        return;
    if (cmd.slide == -1 || cmd.step == -1) {
        stopWaiting();
        return;
    }
    VXLOG_INFO(QStringLiteral("cmd.slide=%1,cmd.step=%2").arg(cmd.slide).arg(cmd.step));
    m_view->gotoSlideStep(cmd.slide, cmd.step, true);
    stopWaiting();
}

void PPTWebEngineSwitcher::stopWaiting()
{
    m_syncPending = false;
    disconnect(m_loadingEnd);
    m_loadingEnd = QMetaObject::Connection();
}

} // namespace VX
