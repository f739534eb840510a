/*
 * Keeps the page bar and the scroll position of the stacked pages in step. Scrolling works out the
 * page and sets it on the bar, while a page chosen on the bar scrolls the view to that page's top.
 * Both directions, like the point conversions, rest on the page height that resizeEvent stores,
 * which is 0 until the first resize.
 */
#include "kevrin/classroomwindow/board/core/view/plainboardview.h"

#include "kevrin/classroomwindow/canvas/toolbar/pagetoolbarview.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>

namespace VX {

PlainBoardView::PlainBoardView(QWidget* parent) : BoardView(false, QColor(QStringLiteral("#F6F6F6")), parent)
{
    m_toolbar = new PageToolbarView(this);
    setPageLayout(PageCount, 0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_toolbar->setPageCount(PageCount);
    m_toolbar->setCurrentPage(1);

    if (!ZoneFrameWrapper::getInstance()->IsLocalTeacher()) {
        m_label = new QLabel(this);
        m_label->setObjectName(QStringLiteral("BoardIcon"));
        m_label->setFixedSize(60, 26);
        m_label->move(6, 6);
    }

    connect(this, &PlainBoardView::boardPositionChanged, this, &PlainBoardView::onBoardPositionChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PlainBoardView::boardPositionChanged);
    connect(m_toolbar, &PageToolbarView::currentPageChanged, this, &PlainBoardView::onCurrentPageChanged);
}

void PlainBoardView::setOperable(bool operable)
{
    BoardView::setOperable(operable);
    // The label was created only for members other than the teacher, so the pointer may be null
    // here; the bar always exists.
    if (m_label)
        m_label->setVisible(!operable);
    m_toolbar->setVisible(operable);
}

QPointF PlainBoardView::pageToScene(const BoardPagePoint& point) const
{
    return stackedPageToScene(point, m_pageHeight);
}

BoardPagePoint PlainBoardView::sceneToPage(const QPointF& point, int page) const
{
    return stackedSceneToPage(point, page, m_pageHeight);
}

void PlainBoardView::resizeEvent(QResizeEvent* event)
{
    resizeStackedPages(event, PageCount, &m_pageWidth, &m_pageHeight);
    // Placed again on each resize: centred, with its lower edge 11 pixels above the view's.
    m_toolbar->move((width() - m_toolbar->width()) / 2, height() - m_toolbar->height() - 11);
}

void PlainBoardView::onBoardPositionChanged(int)
{
    // Avoids dividing by zero before the first resize. With pages 600 high, position 1250 gives
    // 1250 / 600 + 1 = page 3.
    if (m_pageHeight > 0)
        m_toolbar->setCurrentPage(scrollPosition() / m_pageHeight + 1);
}

void PlainBoardView::onCurrentPageChanged(int page)
{
    // The bar counts pages from 1, so page 3 of 600-pixel pages starts at 1200.
    const int target = m_pageHeight * (page - 1);
    if (target != scrollPosition())
        setScrollPosition(target);
}

} // namespace VX
