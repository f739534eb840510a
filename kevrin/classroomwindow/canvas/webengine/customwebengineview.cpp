/*
 * Extends the web view with its own page class and a loading animation driven by load progress.
 * Progress strictly between 0 and 100 shows the animation, which is created on first need and then
 * reused; other values hide it after a delay. Right clicks and the end of the render process are
 * passed on as signals.
 */
#include "kevrin/classroomwindow/canvas/webengine/customwebengineview.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/webengine/customwebenginepage.h"
#include "kevrin/common/commonloadingview.h"

#include <QContextMenuEvent>
#include <QTimer>

namespace VX {

CustomWebEngineView::CustomWebEngineView(QWidget* parent) : QWebEngineView(parent)
{
    setPage(new CustomWebEnginePage(this));
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(this, &QWebEngineView::loadProgress, this, &CustomWebEngineView::onLoadProgressChanged);
    connect(this, &QWebEngineView::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                VXLOG_INFO(QStringLiteral("status=%1,exitCode=%2").arg(status).arg(exitCode));
                emit signal_webProcessTerminated();
            });
}

qint64 CustomWebEngineView::renderProcessPid() const { return page() ? page()->renderProcessPid() : 0; }

void CustomWebEngineView::onLoadProgressChanged(int progress)
{
    if (progress > 0 && progress < 100) {
        if (!m_loading) {
            m_loading = new CommonLoadingView(QStringLiteral(":/Lottie/web_loading.json"), LottieView::AutoPlay, this);
            m_loading->setFixedSize(kLoadingSize, kLoadingSize);
            // Centred for the view's size at creation: in an 800 by 600 view the 80 px animation
            // lands at 360, 260.
            m_loading->move((width() - kLoadingSize) / 2, (height() - kLoadingSize) / 2);
        }
        m_loading->show();
        return;
    }
    if (m_loading && !m_loading->isHidden()) {
        QPointer<CommonLoadingView> loading = m_loading;
        // The view as context cancels the call if the view goes first; the QPointer covers an
        // animation deleted earlier.
        QTimer::singleShot(m_hideDelayMs, this, [loading] {
            if (loading)
                loading->hide();
        });
    }
}

void CustomWebEngineView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    emit signal_contexMenuEvent();
}

} // namespace VX
