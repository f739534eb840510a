#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfbook.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfpage.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfrenderahead.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>

namespace VX {

namespace {
constexpr int kRefreshDelayMs = 100;
// Pages rendered ahead of those held, in the direction of scrolling and on the other side,
// within a memory bound.
constexpr int kAheadPages = 2;
constexpr int kBehindPages = 1;
constexpr qint64 kAheadBytes = 96LL * 1024 * 1024;
// How often a page beside the view that the worker is making is looked for.
constexpr int kBesideCheckMs = 10;
} // namespace

PDFBook::PDFBook(const ReaderHolder* reader, QGraphicsItem* parent)
    : BoardObject(parent), m_reader(reader), m_ahead(std::make_unique<PDFRenderAhead>())
{
    m_besideTimer.setInterval(kBesideCheckMs);
    connect(&m_besideTimer, &QTimer::timeout, this, [this] {
        // Asked before collecting: a page the worker ends in between is collected now.
        const bool more = !besideComing().isEmpty();
        collectAhead();
        if (!more)
            m_besideTimer.stop();
    });
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshDelayMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &PDFBook::executeRefresh);
    const int count = reader && *reader ? qMax(0, (*reader)->pageCount()) : 0;
    m_pages.reserve(count);
    for (int i = 0; i < count; ++i)
        m_pages.append(new PDFPage(i));
}

PDFBook::~PDFBook()
{
    // The worker stops and is joined before the pages go.
    m_ahead.reset();
    qDeleteAll(m_pages);
}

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
    // Pictures made for another width are of no use.
    m_ahead->cancelAll();
    m_aheadPictures.clear();
    if (Plugin::IPDFReader* pdf = reader()) {
        Plugin::PDFPageImage image;
        {
            std::lock_guard<std::mutex> lock(m_ahead->readerLock());
            pdf->renderPage(0, width, -1, &image);
        }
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
    if (scrollValue != m_lastScroll)
        m_direction = scrollValue > m_lastScroll ? 1 : -1;
    m_lastScroll = scrollValue;
    m_currentPage = m_pageHeight > 0 ? scrollValue / m_pageHeight : 0;
    m_refreshTimer.start();
}

void PDFBook::executeRefresh()
{
    m_refreshTimer.stop();
    const int scroll = scrollValue();
    if (scroll != m_lastScroll)
        m_direction = scroll > m_lastScroll ? 1 : -1;
    m_lastScroll = scroll;
    m_currentPage = currentPageFromScroll();
    const std::pair<int, int> inView = pagesInView();
    const int first = qMax(0, inView.first - 1);
    const int last = qMin(m_pages.size() - 1, inView.second + 1);
    collectAhead();
    QSet<int> keep;
    QVector<int> missing;
    QVector<int> unmade;
    for (int p = first; p <= last; ++p) {
        keep.insert(p);
        if (m_pages.at(p)->width() == m_pageWidth)
            continue;
        const bool atHand = m_aheadPictures.contains(p);
        // A page beside the view that the worker is making or about to make is left to it, asked
        // for first: the view is shown without waiting for it.
        if (!atHand && (p < inView.first || p > inView.second) && m_ahead->coming(p, m_renderWidth))
            continue;
        missing.append(p);
        if (!atHand)
            unmade.append(p);
    }
    // Pages in view that the worker is making are waited for, and those it has not begun are
    // made here: none is rendered twice. A page it is making that is not shown here is given
    // up instead.
    if (!unmade.isEmpty()) {
        m_ahead->claim(unmade, m_renderWidth);
        collectAhead();
    }
    for (int p : qAsConst(missing))
        generatePageImage(p);
    const QVector<int> window = aheadWindow(first, last);
    for (int p : qAsConst(m_heldPages)) {
        if (keep.contains(p))
            continue;
        // A page just left behind is kept aside, not rendered again on a turn back.
        if (window.contains(p) && m_pages.at(p)->width() == m_pageWidth && !m_aheadPictures.contains(p))
            m_aheadPictures.insert(p, m_pages.at(p)->takeImage());
        m_pages.at(p)->release();
    }
    m_heldPages = keep;
    // Pictures kept aside for pages now held, or no longer ahead, go.
    for (auto it = m_aheadPictures.begin(); it != m_aheadPictures.end();)
        it = window.contains(it.key()) ? std::next(it) : m_aheadPictures.erase(it);
    update();
    // Once this refresh has been painted.
    QTimer::singleShot(0, this, &PDFBook::requestAhead);
}

void PDFBook::collectAhead()
{
    bool shown = false;
    for (PDFRenderAhead::Picture& picture : m_ahead->takeFinished()) {
        if (picture.width != m_renderWidth || picture.image.isNull() || picture.page < 0
            || picture.page >= m_pages.size())
            continue;
        PDFPage* page = m_pages.at(picture.page);
        if (m_heldPages.contains(picture.page) && page->width() != m_pageWidth) {
            // A page beside the view, left to the worker by the refresh.
            page->adopt(std::move(picture.image));
            shown = true;
        } else {
            m_aheadPictures.insert(picture.page, std::move(picture.image));
        }
    }
    if (shown)
        update();
}

QVector<int> PDFBook::aheadWindow(int first, int last) const
{
    QVector<int> pages;
    const qint64 pageBytes = qint64(m_pageWidth) * m_pageHeight * 4;
    if (pageBytes <= 0 || m_renderWidth <= 0 || first > last)
        return pages;
    const int count = int(qMin<qint64>(kAheadPages + kBehindPages, kAheadBytes / pageBytes));
    // Down before any scroll.
    const int forward = m_direction < 0 ? -1 : 1;
    const int forwardRoom = forward > 0 ? m_pages.size() - 1 - last : first;
    const int backRoom = forward > 0 ? first : m_pages.size() - 1 - last;
    // What one side has no room for goes to the other.
    int ahead = qMin(forwardRoom, kAheadPages);
    int behind = qMin(backRoom, kBehindPages);
    ahead = qMin(forwardRoom, ahead + (kBehindPages - behind));
    behind = qMin(backRoom, behind + (kAheadPages + kBehindPages - ahead - behind));
    // Nearest first, the way of scrolling before the other.
    for (int i = 1; pages.size() < count && (i <= ahead || i <= behind); ++i) {
        if (i <= ahead)
            pages.append(forward > 0 ? last + i : first - i);
        if (i <= behind && pages.size() < count)
            pages.append(forward > 0 ? first - i : last + i);
    }
    return pages;
}

void PDFBook::requestAhead()
{
    collectAhead();
    QVector<int> pages;
    if (!m_heldPages.isEmpty()) {
        int first = m_pages.size();
        int last = -1;
        for (int p : qAsConst(m_heldPages)) {
            first = qMin(first, p);
            last = qMax(last, p);
        }
        // First the pages beside the view still without a picture, the way of scrolling first.
        pages = besideWithout();
        if (m_direction >= 0)
            std::reverse(pages.begin(), pages.end());
        for (int p : aheadWindow(first, last)) {
            if (!m_aheadPictures.contains(p))
                pages.append(p);
        }
    }
    const ReaderHolder holder = m_reader ? *m_reader : ReaderHolder();
    m_ahead->request(holder, m_renderWidth, pages);
    // The worker's thread and Qt's do not meet: its pictures are looked for from here.
    if (!besideWithout().isEmpty())
        m_besideTimer.start();
}

QVector<int> PDFBook::besideWithout() const
{
    QVector<int> pages;
    const std::pair<int, int> inView = pagesInView();
    for (int p : qAsConst(m_heldPages)) {
        if ((p < inView.first || p > inView.second) && m_pages.at(p)->width() != m_pageWidth)
            pages.append(p);
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

QVector<int> PDFBook::besideComing() const
{
    QVector<int> pages;
    for (int p : besideWithout()) {
        if (m_ahead->coming(p, m_renderWidth))
            pages.append(p);
    }
    return pages;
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
    const auto ahead = m_aheadPictures.find(p);
    if (ahead != m_aheadPictures.end()) {
        page->adopt(std::move(ahead.value()));
        m_aheadPictures.erase(ahead);
        return;
    }
    Plugin::IPDFReader* pdf = reader();
    if (!pdf)
        return;
    Plugin::PDFPageImage image;
    {
        std::lock_guard<std::mutex> lock(m_ahead->readerLock());
        pdf->renderPage(p, m_renderWidth, -1, &image);
    }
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
