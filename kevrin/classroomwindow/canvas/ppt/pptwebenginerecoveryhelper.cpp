/*
 * Reloads a deck's page when its render process ends, then jumps back to the last known position
 * without publishing. A termination within the limit queues a reload; the page's loading end
 * starts a 300 ms timer, and its timeout makes the jump and closes the recovery. A newer step
 * during that wait cancels the jump.
 */
#include "kevrin/classroomwindow/canvas/ppt/pptwebenginerecoveryhelper.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebengineview.h"
#include "kevrin/classroomwindow/canvas/webengine/customwebengineview.h"

#include <QDeadlineTimer>
#include <QPointer>

namespace VX {

PPTWebEngineRecoveryHelper::PPTWebEngineRecoveryHelper(PPTWebEngineView* view) : QObject(view), m_view(view)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(300);
    connect(&m_settle, &QTimer::timeout, this, &PPTWebEngineRecoveryHelper::sync);
}

void PPTWebEngineRecoveryHelper::watch(CustomWebEngineView* webView)
{
    connect(webView, &CustomWebEngineView::signal_webProcessTerminated, this,
            &PPTWebEngineRecoveryHelper::onWebProcessTerminated);
}

void PPTWebEngineRecoveryHelper::onWebProcessTerminated()
{
    const qint64 now = QDeadlineTimer::current().deadline();
    // With reloads at 0, 10 and 20 s, an end at 30 s shows the panel, while one at 60 s drops the
    // first entry and reloads again.
    while (!m_reloads.isEmpty() && now - m_reloads.first() >= m_windowMs)
        m_reloads.removeFirst();
    if (m_reloads.size() >= kMaxReloads) {
        VXLOG_WARNING(QStringLiteral("render process ended %1 times within %2 ms: not reloaded")
                          .arg(m_reloads.size() + 1)
                          .arg(m_windowMs));
        m_recovering = false;
        disconnect(m_loadingEnd);
        m_loadingEnd = QMetaObject::Connection();
        m_view->showLoadFailPanel();
        return;
    }
    m_reloads.append(now);
    m_recovering = true;
    QPointer<PPTWebEngineView> view = m_view;
    QTimer::singleShot(0, this, [view] {
        if (view && view->webView())
            view->webView()->reload();
    });
    // A second end before the recovery closes finds the connection in place, so one loading end
    // calls the slot once.
    if (!m_loadingEnd)
        m_loadingEnd = connect(m_view, &PPTWebEngineView::signal_pptLoadingEnd, this,
                               &PPTWebEngineRecoveryHelper::onLoadingEnd, Qt::DirectConnection);
}

void PPTWebEngineRecoveryHelper::onLoadingEnd() { m_settle.start(); }

void PPTWebEngineRecoveryHelper::supersede()
{
    if (!m_recovering || !m_settle.isActive())
        return;
    m_settle.stop();
    disconnect(m_loadingEnd);
    m_loadingEnd = QMetaObject::Connection();
    m_recovering = false;
}

void PPTWebEngineRecoveryHelper::sync()
{
    if (!m_recovering)
        return;
    const PPTSyncCommand last = m_view->positionToRestore();
    if (last.slide != -1 && last.step != -1) {
        // When the timer calls this, it has already stopped, so the supersede() this move triggers
        // returns early and the recovery is closed below.
        m_view->gotoSlideStep(last.slide, last.step, false);
        VXLOG_INFO(QStringLiteral("web engine restored from terminated:lastCmd.slide=%1,lastCmd.step=%2")
                       .arg(last.slide)
                       .arg(last.step));
    }
    disconnect(m_loadingEnd);
    m_loadingEnd = QMetaObject::Connection();
    m_recovering = false;
}

} // namespace VX
