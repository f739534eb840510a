#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfbook.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfpage.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QScrollBar>

#include <cstdlib>

namespace VX {

namespace {
constexpr int kRefreshDelayMs = 100;
}

PDFBook::PDFBook(const ReaderHolder* reader, QGraphicsItem* parent) : BoardObject(parent), m_reader(reader)
{
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshDelayMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &PDFBook::executeRefresh);
    const int count = reader && *reader ? qMax(0, (*reader)->pageCount()) : 0;
    m_pages.reserve(count);
    for (int i = 0; i < count; ++i)
        m_pages.append(new PDFPage(i));
}

PDFBook::~PDFBook() { qDeleteAll(m_pages); }

Plugin::IPDFReader* PDFBook::reader() const { return m_reader && *m_reader ? m_reader->data() : nullptr; }

const PDFPage* PDFBook::page(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages.at(index) : nullptr;
}

QRectF PDFBook::objectRect() const { return QRectF(0, 0, m_pageWidth, totalHeight()); }

int PDFBook::totalHeight() const { return m_pages.size() * m_pageHeight; }

void PDFBook::onEnterScene(QGraphicsScene* scene)
{
    if (scene && !scene->views().isEmpty())
        connect(scene->views().first()->verticalScrollBar(), &QScrollBar::valueChanged, this,
                &PDFBook::scheduleRefresh);
}

int PDFBook::scrollValue() const
{
    const BoardView* view = boardView();
    return view && view->verticalScrollBar() ? view->verticalScrollBar()->value() : 0;
}

int PDFBook::currentPageFromScroll() const
{
    if (m_pageHeight <= 0 || !boardView())
        return 0;
    return qBound(0, scrollValue() / m_pageHeight, qMax(0, m_pages.size() - 1));
}

int PDFBook::offsetInPage() const
{
    if (!boardView())
        return 0;
    return scrollValue() - currentPageFromScroll() * m_pageHeight;
}

std::pair<int, int> PDFBook::pagesInView() const
{
    const BoardView* view = boardView();
    if (!view || m_pageHeight <= 0)
        return {m_currentPage, m_currentPage};
    const int top = scrollValue();
    const int bottom = top + qMax(1, view->viewport()->height()) - 1;
    const int last = qMax(0, m_pages.size() - 1);
    return {qBound(0, top / m_pageHeight, last), qBound(0, bottom / m_pageHeight, last)};
}

void PDFBook::setPageWidth(int width)
{
    prepareGeometryChange();
    if (Plugin::IPDFReader* pdf = reader()) {
        Plugin::PDFPageImage image;
        pdf->renderPage(0, width, -1, &image);
        if (image.data) {
            m_pageWidth = image.width;
            m_renderWidth = width;
            m_pageHeight = image.height;
            // Only the size was wanted.
            std::free(image.data);
        }
    }
    update();
}

void PDFBook::scheduleRefresh(int scrollValue)
{
    m_currentPage = m_pageHeight > 0 ? scrollValue / m_pageHeight : 0;
    m_refreshTimer.start();
}

void PDFBook::executeRefresh()
{
    m_refreshTimer.stop();
    m_currentPage = currentPageFromScroll();
    const std::pair<int, int> inView = pagesInView();
    QSet<int> keep;
    for (int p = inView.first - 1; p <= inView.second + 1; ++p) {
        if (p < 0 || p >= m_pages.size())
            continue;
        generatePageImage(p);
        keep.insert(p);
    }
    for (int p : qAsConst(m_heldPages)) {
        if (!keep.contains(p))
            m_pages.at(p)->release();
    }
    m_heldPages = keep;
    update();
}

void PDFBook::generatePageImage(int p)
{
    if (p < 0 || p >= m_pages.size()) {
        VXLOG_CRITICAL(QStringLiteral("page=%1,m_allPageArray.count()=%2").arg(p).arg(m_pages.size()));
        return;
    }
    PDFPage* page = m_pages.at(p);
    if (page->width() == m_pageWidth) {
        VXLOG_INFO(QStringLiteral("page=%1,newPageWidth=%2").arg(p).arg(m_pageWidth));
        return;
    }
    Plugin::IPDFReader* pdf = reader();
    if (!pdf)
        return;
    Plugin::PDFPageImage image;
    pdf->renderPage(p, m_renderWidth, -1, &image);
    if (!image.data) {
        VXLOG_CRITICAL(QStringLiteral("rawImage.page=%1,rawImage.width=%2,rawImage.height=%3")
                           .arg(image.page)
                           .arg(image.width)
                           .arg(image.height));
        return;
    }
    page->generate(image);
}

void PDFBook::paintObject(QPainter* painter)
{
    if (m_pageHeight <= 0 || m_pages.isEmpty())
        return;
    // Every page that meets the view is drawn, however tall the view.
    int first = 0;
    int last = m_pages.size() - 1;
    if (const BoardView* view = boardView()) {
        const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
        first = qBound(0, int(visible.top()) / m_pageHeight, last);
        last = qBound(0, int(visible.bottom()) / m_pageHeight, last);
    }
    painter->setPen(QPen(QColor(QStringLiteral("#808080")), 1, Qt::SolidLine));
    for (int i = first; i <= last; ++i) {
        const PDFPage* page = m_pages.at(i);
        const QRect target(0, i * m_pageHeight, m_pageWidth, m_pageHeight);
        if (page->hasImage())
            painter->drawPixmap(target, page->image(), page->rect());
        if (i + 1 < m_pages.size()) {
            // Centred on the page's last pixel row, so antialiasing keeps it one row thick.
            const qreal y = (i + 1) * m_pageHeight - 0.5;
            painter->drawLine(QPointF(0, y), QPointF(m_pageWidth, y));
        }
    }
}

} // namespace VX
