/*
 * Shows the page strip in a scrolling view and keeps it laid out at the view's width. A resize
 * sets the page width, then the scene rectangle and scroll position, and last refreshes the
 * pictures. ready() is emitted once, by a resize while visible or by a show after the layout was
 * made.
 */
#include "kevrin/classroomwindow/canvas/pdf/board/pdfboardview.h"

#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfbook.h"

#include <QResizeEvent>

namespace VX {

PDFBoardView::PDFBoardView(const QSharedPointer<Plugin::IPDFReader>* reader, QWidget* parent)
    : BoardView(false, QColor(Qt::white), parent), m_reader(reader)
{
    setStyleSheet(QStringLiteral("QGraphicsView{ border:none; background-color:#FFFFFF }"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (scene()) {
        m_book = new PDFBook(reader);
        // The scene takes ownership of the book; m_book only points to it.
        scene()->addItem(m_book);
    }
}

QPointF PDFBoardView::pageToScene(const BoardPagePoint& point) const
{
    return stackedPageToScene(point, pageHeight());
}

BoardPagePoint PDFBoardView::sceneToPage(const QPointF& point, int page) const
{
    return stackedSceneToPage(point, page, pageHeight());
}

int PDFBoardView::currentPage() const { return m_book ? m_book->currentPageFromScroll() : 0; }

int PDFBoardView::pageHeight() const { return m_book ? m_book->pageHeight() : 0; }

int PDFBoardView::offsetInPage() const { return m_book ? m_book->offsetInPage() : 0; }

void PDFBoardView::refresh()
{
    if (m_book)
        m_book->executeRefresh();
}

void PDFBoardView::resizeEvent(QResizeEvent* event)
{
    // Both are read before the layout changes, since the new scroll position is worked out from
    // them.
    const int oldTotal = m_book ? m_book->totalHeight() : 0;
    const int oldScroll = scrollPosition();
    QGraphicsView::resizeEvent(event);
    if (width() <= 0 || !m_book)
        return;
    m_book->setPageWidth(width());
    const int newTotal = m_book->totalHeight();
    if (scene() && newTotal != 0)
        scene()->setSceneRect(0, 0, event->size().width(), newTotal);
    // Keeps the same relative place: scroll 300 of 3000 becomes 600 of 6000. The first layout has
    // no old total to divide by.
    if (oldTotal != 0)
        setScrollPosition(int(double(newTotal) * oldScroll / oldTotal));
    // Comes after the scroll is set, because the refresh picks its pages from it.
    m_book->executeRefresh();
    if (isVisible())
        becomeReady();
}

// A view laid out while hidden gets no further resize when shown: it is ready then.
void PDFBoardView::showEvent(QShowEvent* event)
{
    BoardView::showEvent(event);
    if (m_book && m_book->renderWidth() > 0)
        becomeReady();
}

void PDFBoardView::becomeReady()
{
    if (m_ready)
        return;
    // Set before the signal, so that a slot calling isReady() gets true.
    m_ready = true;
    emit ready();
}

} // namespace VX
