/*
 * Runs a board of equally high pages stacked in one scene and shows a page by scrolling to its
 * top. setPageCount takes the page size from the view's own size and has to come before
 * setCurrentPage, which refuses pages outside the count. Keys go straight to the scene, and in the
 * writing tool a released arrow key also becomes a request for the previous or next page.
 */
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/boardscene.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>

namespace VX {

LayerBoardView::LayerBoardView(QWidget* parent) : BoardView(true, QColor(Qt::transparent), parent)
{
    // Hidden bars still carry the scroll position that setCurrentPage sets.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int LayerBoardView::setPageCount(int n)
{
    if (n <= 0)
        return n;
    // A ratio of 0 makes the base fall back to 16:9.
    setPageLayout(n, 0);
    m_pageWidth = width();
    m_pageHeight = height();
    setSceneSize(QSize(m_pageWidth, n * m_pageHeight));
    emit ready();
    return 0;
}

bool LayerBoardView::isReady() const { return pageCount() != 0; }

void LayerBoardView::setCurrentPage(int n)
{
    if (n < 0 || n >= pageCount())
        return;
    m_currentPage = n;
    // With pages 700 high, page 2 starts at 1400.
    setScrollPosition(n * m_pageHeight);
}

QPointF LayerBoardView::pageToScene(const BoardPagePoint& point) const
{
    return stackedPageToScene(point, m_pageHeight);
}

BoardPagePoint LayerBoardView::sceneToPage(const QPointF& point, int page) const
{
    return stackedSceneToPage(point, page, m_pageHeight);
}

void LayerBoardView::resizeEvent(QResizeEvent* event)
{
    resizeStackedPages(event, pageCount(), &m_pageWidth, &m_pageHeight);
}

void LayerBoardView::wheelEvent(QWheelEvent* event)
{
    // Neither scrolls the board nor reaches the courseware below.
    event->accept();
}

void LayerBoardView::keyPressEvent(QKeyEvent* event)
{
    const int type = event->type();
    VXLOG_INFO("====wb", type, event);
    if (scene())
        QCoreApplication::sendEvent(scene(), event);
}

void LayerBoardView::keyReleaseEvent(QKeyEvent* event)
{
    if (scene())
        QCoreApplication::sendEvent(scene(), event);
    const int action = toolMode();
    VXLOG_INFO("====wb", action, event);
    // In other tools the arrow keys serve the scene alone.
    if (action != BoardScene::ToolWriting)
        return;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        VXLOG_INFO("====wb sigPreClicked");
        emit sigPreClicked();
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        VXLOG_INFO("====wb sigNextClicked");
        emit sigNextClicked();
        break;
    default:
        break;
    }
}

} // namespace VX
