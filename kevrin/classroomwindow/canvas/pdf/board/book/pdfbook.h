#pragma once

#include "kevrin/classroomwindow/board/core/boardobject.h"
#include "sdk/leafpress/leafpress.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QSharedPointer>
#include <QTimer>
#include <QVector>

#include <memory>

namespace VX {

class PDFPage;
class PDFRenderAhead;

// The pages of a PDF document as one tall strip under the board's layers. Page i lies at
// (0, i x page height); only the pages in view and one on each side keep a picture. A page
// beside the view that the worker thread is making comes from it when done, so a refresh does
// not wait for it. Beyond them, the next pages in the direction of
// scrolling (down before any scroll) and the next one on the other side are rendered ahead on
// the worker, or kept from when the view left them, and kept aside, a few at most, until the
// view reaches them.
class PDFBook : public BoardObject {
    Q_OBJECT
public:
    using ReaderHolder = QSharedPointer<Plugin::IPDFReader>;

    explicit PDFBook(const ReaderHolder* reader, QGraphicsItem* parent = nullptr);
    ~PDFBook() override;

    QRectF objectRect() const override;
    void paintObject(QPainter* painter) override;
    void onEnterScene(QGraphicsScene* scene) override;

    // Lays every page out at page 0's size for this pixel width.
    void setPageWidth(int width);
    int totalHeight() const;
    // The page under the top of the view and the distance into it, from the scroll position.
    int currentPageFromScroll() const;
    int offsetInPage() const;

    int pageCount() const { return m_pages.size(); }
    int pageWidth() const { return m_pageWidth; }
    int pageHeight() const { return m_pageHeight; }
    int renderWidth() const { return m_renderWidth; }
    int currentPage() const { return m_currentPage; }
    // The pages that hold a picture now.
    QSet<int> heldPages() const { return m_heldPages; }
    // The pages rendered ahead and kept aside, not shown yet.
    QList<int> aheadPages() const { return m_aheadPictures.keys(); }
    PDFRenderAhead* renderAhead() const { return m_ahead.get(); }
    const PDFPage* page(int index) const;
    QTimer* refreshTimer() { return &m_refreshTimer; }

public slots:
    // A run of scroll steps leads to one refresh after the last one.
    void scheduleRefresh(int scrollValue);
    // Renders the pages in view and one on each side, but for those beside the view that the
    // worker is making (it brings them), and releases the others.
    void executeRefresh();

private:
    void generatePageImage(int page);
    // Takes the worker's finished pictures: onto the pages beside the view waiting for them,
    // the others aside.
    void collectAhead();
    // Asks the worker for the pages beside the view still without a picture, then for those of
    // aheadWindow() around the held pages that it has not made.
    void requestAhead();
    // The pages to keep aside around the held pages first to last, nearest first.
    QVector<int> aheadWindow(int first, int last) const;
    // The held pages beside the view without a picture, top first; those the worker is making.
    QVector<int> besideWithout() const;
    QVector<int> besideComing() const;
    Plugin::IPDFReader* reader() const;
    int scrollValue() const;
    // The first and last page that meet the view, or the current page alone without one.
    std::pair<int, int> pagesInView() const;

    const ReaderHolder* m_reader = nullptr;
    int m_currentPage = 0;
    int m_renderWidth = 0;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    QTimer m_refreshTimer;
    QTimer m_besideTimer;
    QSet<int> m_heldPages;
    QVector<PDFPage*> m_pages;
    std::unique_ptr<PDFRenderAhead> m_ahead;
    QHash<int, QImage> m_aheadPictures;
    int m_lastScroll = 0;
    // 1 down, -1 up, 0 before any scroll.
    int m_direction = 0;
};

} // namespace VX
