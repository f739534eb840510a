#include "logcapture.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfbook.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfpage.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfrenderahead.h"
#include "kevrin/classroomwindow/canvas/pdf/board/pdfboardview.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <memory>

using VX::PDFBoardView;

namespace {

// Pages of 4:3 in a colour of their own; counts renders and can refuse a page. Used by the
// GUI thread and the worker at once.
class CountingReader final : public VX::Plugin::IPDFReader {
public:
    explicit CountingReader(int pages) : m_pages(pages), m_renders(pages, 0) {}

    static QColor colourOf(int page) { return QColor::fromHsv((page * 37) % 360, 220, 200); }

    bool open(std::string&) override { return true; }
    int pageCount() override { return m_pages; }
    void pageDefaultSize(VX::Plugin::PDFPageSize* size) override { *size = {400.0f, 300.0f}; }
    void renderPage(int page, int width, int, VX::Plugin::PDFPageImage* image) override
    {
        *image = VX::Plugin::PDFPageImage();
        image->page = page;
        if (page < 0 || page >= m_pages || width <= 0 || page == failingPage)
            return;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_renders[page];
        }
        if (QThread::currentThread() == qApp->thread())
            ++guiThreadRenders;
        const int height = width * 3 / 4;
        const QColor colour = colourOf(page);
        auto* data = static_cast<unsigned char*>(std::malloc(size_t(width) * 3 * height));
        for (int i = 0; i < width * height; ++i) {
            data[i * 3] = uchar(colour.red());
            data[i * 3 + 1] = uchar(colour.green());
            data[i * 3 + 2] = uchar(colour.blue());
        }
        image->width = width;
        image->height = height;
        image->bytesPerLine = width * 3;
        image->data = data;
    }

    int renders(int page) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_renders.at(page);
    }
    int totalRenders() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        int sum = 0;
        for (int n : m_renders)
            sum += n;
        return sum;
    }

    std::atomic<int> failingPage{-1};
    // Renders the view made itself, not the worker's.
    std::atomic<int> guiThreadRenders{0};

private:
    int m_pages = 0;
    mutable std::mutex m_lock;
    QVector<int> m_renders;
};


// The worker's stop flag, kept as the plug-in's setPDFRenderStop keeps it.
thread_local const std::atomic<bool>* t_stop = nullptr;

void setRenderStop(const std::atomic<bool>* stop) { t_stop = stop; }

// Records which thread rendered which page; a render on the worker can be held at a gate part
// way through, where it gives up, with no picture, once its thread's stop flag is raised.
class GatedReader final : public VX::Plugin::IPDFReader {
public:
    explicit GatedReader(int pages) : m_pages(pages) {}

    bool open(std::string&) override { return true; }
    int pageCount() override { return m_pages; }
    void pageDefaultSize(VX::Plugin::PDFPageSize* size) override { *size = {400.0f, 300.0f}; }
    void renderPage(int page, int width, int, VX::Plugin::PDFPageImage* image) override
    {
        *image = VX::Plugin::PDFPageImage();
        image->page = page;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (QThread::currentThread() == qApp->thread()) {
                m_onGui << page;
            } else {
                m_onWorker << page;
                m_waiting = true;
                m_changed.notify_all();
                // The flag is looked at as a band ends; the bound only keeps a broken stop from
                // hanging the test.
                const auto giveUp = std::chrono::steady_clock::now()
                                    + std::chrono::milliseconds(VX::Test::scaledTimeout(20000));
                while (!m_open && !(t_stop && *t_stop) && std::chrono::steady_clock::now() < giveUp)
                    m_changed.wait_for(lock, std::chrono::milliseconds(1));
                m_waiting = false;
                if (t_stop && *t_stop) {
                    m_abandoned << page;
                    return;
                }
            }
        }
        const int height = width * 3 / 4;
        auto* data = static_cast<unsigned char*>(std::malloc(size_t(width) * 3 * height));
        std::memset(data, 0x80, size_t(width) * 3 * height);
        image->width = width;
        image->height = height;
        image->bytesPerLine = width * 3;
        image->data = data;
    }

    void setOpen(bool open)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = open;
        m_changed.notify_all();
    }
    bool waiting() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_waiting;
    }
    QList<int> onWorker() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_onWorker;
    }
    QList<int> onGui() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_onGui;
    }
    QList<int> abandoned() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_abandoned;
    }

private:
    int m_pages = 0;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
    bool m_waiting = false;
    QList<int> m_onWorker;
    QList<int> m_onGui;
    QList<int> m_abandoned;
};

// Opens the reader's gate from another thread a moment from now, while the GUI thread waits on it.
std::thread openSoon(GatedReader* reader)
{
    return std::thread([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reader->setOpen(true);
    });
}

} // namespace

class TestPDFBoardView : public QObject {
    Q_OBJECT

    CountingReader* m_counter = nullptr;
    QSharedPointer<VX::Plugin::IPDFReader> m_holder;
    std::unique_ptr<PDFBoardView> m_view;

    PDFBoardView* makeBoard(int pages, const QSize& size, bool show = true)
    {
        m_counter = new CountingReader(pages);
        m_holder = QSharedPointer<VX::Plugin::IPDFReader>(m_counter, [](VX::Plugin::IPDFReader* r) {
            delete static_cast<CountingReader*>(r);
        });
        m_view = std::make_unique<PDFBoardView>(&m_holder);
        m_view->resize(size);
        if (show) {
            m_view->show();
            if (!QTest::qWaitForWindowExposed(m_view.get()))
                return nullptr;
        }
        return m_view.get();
    }

    int heldImages() const
    {
        int held = 0;
        for (int i = 0; i < m_view->book()->pageCount(); ++i)
            held += m_view->book()->page(i)->hasImage() ? 1 : 0;
        return held;
    }

    int pagesInView() const
    {
        const int h = m_view->pageHeight();
        const int top = m_view->scrollPosition();
        const int bottom = qMin(top + m_view->viewport()->height() - 1, m_view->book()->totalHeight() - 1);
        return bottom / h - top / h + 1;
    }

private slots:
    void initTestCase() { VX::setLogSink(VX::Test::LogCapture::sink); }
    void cleanupTestCase() { VX::setLogSink(nullptr); }

    void cleanup()
    {
        m_view.reset();
        m_holder.clear();
    }

    void pagesLaidOutAtTheViewWidth()
    {
        PDFBoardView* board = makeBoard(10, QSize(800, 500));
        QVERIFY(board);
        VX::PDFBook* book = board->book();
        QCOMPARE(book->pageCount(), 10);
        QCOMPARE(book->pageWidth(), 800);
        QCOMPARE(board->pageHeight(), 600);
        QCOMPARE(book->totalHeight(), 6000);
        // The scene takes the width the view's contents get, beside the scroll bar.
        QCOMPARE(board->scene()->sceneRect(), QRectF(0, 0, board->viewport()->width(), 6000));
        QCOMPARE(board->pageToScene({3, 10, 20}), QPointF(10, 1820));
        const VX::BoardPagePoint point = board->sceneToPage(QPointF(10, 1820));
        QCOMPARE(point.page, qint16(3));
        QCOMPARE(point.y, 20.0);
        QCOMPARE(board->sceneToPage(QPointF(10, 1820), 2).y, 620.0);
    }

    // No separator under the only page, and only it is rendered.
    void onePage()
    {
        PDFBoardView* board = makeBoard(1, QSize(400, 500));
        QVERIFY(board);
        QCOMPARE(board->book()->heldPages(), QSet<int>{0});
        const QImage shot = board->viewport()->grab().toImage();
        QCOMPARE(shot.pixel(200, 299), CountingReader::colourOf(0).rgb());
        QCOMPARE(shot.pixel(200, 150), CountingReader::colourOf(0).rgb());
    }

    void topOfPage_data()
    {
        QTest::addColumn<int>("scroll");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("offset");
        // Page height 300 at width 400.
        QTest::newRow("start") << 0 << 0 << 0;
        QTest::newRow("inside page 0") << 299 << 0 << 299;
        QTest::newRow("top of page 1") << 300 << 1 << 0;
        QTest::newRow("3 x H is page 3") << 900 << 3 << 0;
        QTest::newRow("into page 4") << 1250 << 4 << 50;
    }
    void topOfPage()
    {
        QFETCH(int, scroll);
        QFETCH(int, page);
        QFETCH(int, offset);
        PDFBoardView* board = makeBoard(10, QSize(400, 300));
        QVERIFY(board);
        board->setScrollPosition(scroll);
        QCOMPARE(board->scrollPosition(), scroll);
        QCOMPARE(board->currentPage(), page);
        QCOMPARE(board->offsetInPage(), offset);
        QCOMPARE(board->pageToScene({qint16(page), 0, double(offset)}).y(), double(scroll));
        QTRY_VERIFY(board->book()->heldPages().contains(page));
    }

    void lastPage()
    {
        PDFBoardView* board = makeBoard(6, QSize(400, 300));
        QVERIFY(board);
        board->setScrollPosition(board->verticalScrollBar()->maximum());
        QCOMPARE(board->currentPage(), 5);
        board->refresh();
        QCOMPARE(board->book()->heldPages(), (QSet<int>{4, 5}));
        // Page 4, beside the view, may come from the worker just after.
        QTRY_COMPARE(heldImages(), 2);
        QVERIFY(m_counter->renders(5) >= 1);
    }

    void resizeKeepsTheRelativePosition()
    {
        PDFBoardView* board = makeBoard(20, QSize(800, 500));
        QVERIFY(board);
        const int total = board->book()->totalHeight();
        QCOMPARE(total, 12000);
        board->setScrollPosition(total / 2);
        board->resize(400, 500);
        QTRY_COMPARE(board->book()->totalHeight(), 6000);
        QCOMPARE(board->scrollPosition(), 3000);
        QCOMPARE(board->currentPage(), 10);
        QCOMPARE(board->offsetInPage(), 0);
        // The pages around the place are rendered again at the new width.
        QCOMPARE(board->book()->page(10)->width(), 400);
    }

    void readyOnceAndOnlyWhenVisible()
    {
        PDFBoardView* board = makeBoard(3, QSize(400, 300), false);
        QSignalSpy ready(board, &VX::BoardView::ready);
        board->resize(500, 300);
        QVERIFY(!board->isReady());
        QCOMPARE(ready.count(), 0);
        board->show();
        QVERIFY(QTest::qWaitForWindowExposed(board));
        QTRY_COMPARE(ready.count(), 1);
        QVERIFY(board->isReady());
        board->resize(600, 300);
        board->resize(300, 300);
        QCOMPARE(ready.count(), 1);
    }

    // Scrolling through a long document holds the pages in view and one on each side.
    void heldImagesStayBounded()
    {
        PDFBoardView* board = makeBoard(40, QSize(400, 700));
        QVERIFY(board);
        const int step = board->pageHeight() / 4;
        for (int pos = 0; pos <= board->verticalScrollBar()->maximum(); pos += step) {
            board->setScrollPosition(pos);
            board->refresh();
            QVERIFY2(heldImages() <= pagesInView() + 2, qPrintable(QStringLiteral("at %1").arg(pos)));
            const int top = board->currentPage();
            QVERIFY(board->book()->page(top)->hasImage());
        }
        // Each page was rendered a handful of times at most, not at every step.
        for (int i = 0; i < 40; ++i)
            QVERIFY(m_counter->renders(i) <= 3);
    }

    // Scroll steps in a quick run lead to one refresh.
    void scrollStepsAreCoalesced()
    {
        PDFBoardView* board = makeBoard(40, QSize(400, 300));
        QVERIFY(board);
        const int before = m_counter->totalRenders();
        // The worker may still be drawing pages ahead of the first view meanwhile.
        const int beforeOnView = m_counter->guiThreadRenders.load();
        for (int pos = 0; pos < 3000; pos += 100)
            board->setScrollPosition(pos);
        QCOMPARE(m_counter->guiThreadRenders.load(), beforeOnView);
        QVERIFY(board->book()->refreshTimer()->isActive());
        QTRY_VERIFY(!board->book()->refreshTimer()->isActive());
        QCOMPARE(board->book()->heldPages(), (QSet<int>{8, 9, 10, 11}));
        // Pages rendered ahead on the worker are not refreshes (one it is drawing counts once done).
        QTRY_VERIFY(m_counter->totalRenders() - board->book()->renderAhead()->rendered() <= before + 4);
    }

    // A view taller than a page shows every page that meets it.
    void tallViewShowsAllVisiblePages()
    {
        PDFBoardView* board = makeBoard(10, QSize(400, 1000));
        QVERIFY(board);
        QCOMPARE(board->pageHeight(), 300);
        board->setScrollPosition(100);
        board->refresh();
        QCOMPARE(board->book()->heldPages(), (QSet<int>{0, 1, 2, 3, 4}));
        const QImage shot = board->viewport()->grab().toImage();
        // Scene y 100 + view y: pages 0 to 3 meet the view.
        QCOMPARE(shot.pixel(100, 50), CountingReader::colourOf(0).rgb());
        QCOMPARE(shot.pixel(100, 350), CountingReader::colourOf(1).rgb());
        QCOMPARE(shot.pixel(100, 650), CountingReader::colourOf(2).rgb());
        QCOMPARE(shot.pixel(100, 950), CountingReader::colourOf(3).rgb());
        // The separator between pages 0 and 1.
        QCOMPARE(shot.pixel(100, 199), QColor(QStringLiteral("#808080")).rgb());
    }

    // A page that fails keeps no picture and is asked again by the next refresh.
    void failedPageIsRetried()
    {
        PDFBoardView* board = makeBoard(10, QSize(400, 300));
        QVERIFY(board);
        // The worker is done with the pages below the first.
        QTRY_COMPARE(settledAhead(board), (QList<int>{2, 3, 4}));
        QVERIFY(!board->book()->page(6)->hasImage());
        m_counter->failingPage = 6;
        board->setScrollPosition(1500);
        board->refresh();
        QVERIFY(!board->book()->page(6)->hasImage());
        QVERIFY(board->book()->page(5)->hasImage());
        QVERIFY(VX::Test::LogCapture::count(QStringLiteral("rawImage.page=6")) >= 1);
        m_counter->failingPage = -1;
        board->refresh();
        QVERIFY(board->book()->page(6)->hasImage());
    }

    // A board over a gated reader of 40 pages; `open` false: the worker is held from the start.
    PDFBoardView* makeGatedBoard(GatedReader** made, bool open = true)
    {
        auto* reader = new GatedReader(40);
        reader->setOpen(open);
        *made = reader;
        m_counter = nullptr;
        m_holder = QSharedPointer<VX::Plugin::IPDFReader>(reader, [](VX::Plugin::IPDFReader* r) {
            delete static_cast<GatedReader*>(r);
        });
        m_view = std::make_unique<PDFBoardView>(&m_holder);
        m_view->book()->renderAhead()->setRenderStop(setRenderStop);
        m_view->resize(400, 300);
        m_view->show();
        if (!QTest::qWaitForWindowExposed(m_view.get()))
            return nullptr;
        return m_view.get();
    }

    // A gated board whose worker, the gate shut from the start, holds page 2 part way.
    PDFBoardView* makeBoardHeldAtPage2(GatedReader** made)
    {
        PDFBoardView* board = makeGatedBoard(made, false);
        GatedReader* reader = *made;
        if (!board || !QTest::qWaitFor([reader] { return reader->waiting(); }, VX::Test::scaledTimeout(5000))
            || reader->onWorker() != QList<int>{2})
            return nullptr;
        return board;
    }

    // A gated board whose worker, the gate shut, holds page 22 part way after a jump to page 20.
    PDFBoardView* makeBoardHeldAtPage22(GatedReader** made)
    {
        PDFBoardView* board = makeGatedBoard(made);
        if (!board)
            return nullptr;
        GatedReader* reader = *made;
        if (!QTest::qWaitFor([board] { return board->book()->renderAhead()->rendered() == 3; }, VX::Test::scaledTimeout(5000)))
            return nullptr;
        reader->setOpen(false);
        board->setScrollPosition(6000);
        board->refresh();
        if (board->book()->heldPages() != QSet<int>{19, 20, 21}
            || !QTest::qWaitFor([reader] { return reader->waiting(); }, VX::Test::scaledTimeout(5000))
            || reader->onWorker() != QList<int>{2, 3, 4, 22})
            return nullptr;
        return board;
    }

    // The pages kept aside once the worker is idle, after a refresh has collected them.
    static QList<int> settledAhead(PDFBoardView* board)
    {
        board->refresh();
        QList<int> pages = board->book()->aheadPages();
        std::sort(pages.begin(), pages.end());
        return pages;
    }

    // Around the pages held, the next two pages in the direction of scrolling (down before any
    // scroll) and the next one on the other side are rendered ahead; at an end of the document,
    // the other side gets the rest.
    void pagesAheadOnBothSides_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QSet<int>>("held");
        QTest::addColumn<QList<int>>("ahead");
        // Page height 300 in a 400x300 view: one page in view at a page's top; -1: no scroll.
        QTest::newRow("before any scroll") << -1 << -1 << QSet<int>{0, 1} << QList<int>{2, 3, 4};
        QTest::newRow("down") << -1 << 3000 << QSet<int>{9, 10, 11} << QList<int>{8, 12, 13};
        QTest::newRow("up") << 3000 << 1500 << QSet<int>{4, 5, 6} << QList<int>{2, 3, 7};
        QTest::newRow("up to the top") << 3000 << 0 << QSet<int>{0, 1} << QList<int>{2, 3, 4};
        QTest::newRow("down to the end") << -1 << 11700 << QSet<int>{38, 39} << QList<int>{35, 36, 37};
        QTest::newRow("up from the end") << 11700 << 11400 << QSet<int>{37, 38, 39} << QList<int>{34, 35, 36};
        QTest::newRow("between two pages") << -1 << 1650 << QSet<int>{4, 5, 6, 7} << QList<int>{3, 8, 9};
    }
    void pagesAheadOnBothSides()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QSet<int>, held);
        QFETCH(QList<int>, ahead);
        PDFBoardView* board = makeBoard(40, QSize(400, 300));
        QVERIFY(board);
        QCOMPARE(board->pageHeight(), 300);
        if (from >= 0) {
            board->setScrollPosition(from);
            board->refresh();
            QTRY_COMPARE(settledAhead(board).size(), 3);
        }
        if (to >= 0) {
            board->setScrollPosition(to);
            board->refresh();
        }
        QCOMPARE(board->book()->heldPages(), held);
        QTRY_COMPARE(settledAhead(board), ahead);
        for (int p : ahead)
            QVERIFY(!board->book()->page(p)->hasImage());
    }

    // Page by page down a document and back up, the worker idle before each turn: no turn
    // renders on the GUI thread, every page going down is rendered once, and a page turned
    // back to is the one kept from before.
    void turnsRenderEachPageOnce()
    {
        PDFBoardView* board = makeBoard(40, QSize(400, 300));
        QVERIFY(board);
        QTRY_COMPARE(settledAhead(board), (QList<int>{2, 3, 4}));
        const int onGui = m_counter->totalRenders() - board->book()->renderAhead()->rendered();
        for (int page = 1; page <= 10; ++page) {
            board->setScrollPosition(page * 300);
            const int before = m_counter->totalRenders();
            board->refresh();
            QCOMPARE(m_counter->totalRenders(), before);
            QVERIFY(board->book()->page(page + 1)->hasImage());
            const QList<int> expected = page == 1 ? QList<int>{3, 4, 5} : QList<int>{page - 2, page + 2, page + 3};
            QTRY_COMPARE(settledAhead(board), expected);
        }
        for (int page = 9; page >= 5; --page) {
            board->setScrollPosition(page * 300);
            const int before = m_counter->totalRenders();
            board->refresh();
            QCOMPARE(m_counter->totalRenders(), before);
            QVERIFY(board->book()->page(page - 1)->hasImage());
            QTRY_COMPARE(settledAhead(board), (QList<int>{page - 3, page - 2, page + 2}));
        }
        for (int i = 1; i <= 13; ++i) {
            // Going up, pages 2 to 7 had been let go long before and are rendered once more.
            const int times = i >= 2 && i <= 7 ? 2 : 1;
            QVERIFY2(m_counter->renders(i) == times, qPrintable(QStringLiteral("page %1: %2").arg(i).arg(m_counter->renders(i))));
        }
        QCOMPARE(m_counter->totalRenders() - board->book()->renderAhead()->rendered(), onGui);
    }

    // Scrolling has the pages ahead rendered on the worker; the view takes them from there
    // when it reaches them, without rendering them again.
    void pagesAheadAreRenderedOnTheWorker()
    {
        GatedReader* reader = nullptr;
        PDFBoardView* board = makeGatedBoard(&reader);
        QVERIFY(board);
        // Before the view moves, the pages below.
        QTRY_COMPARE(reader->onWorker(), (QList<int>{2, 3, 4}));
        const QList<int> onGui = reader->onGui();
        QCOMPARE(QSet<int>(onGui.begin(), onGui.end()), (QSet<int>{0, 1}));
        board->setScrollPosition(150);
        board->refresh();
        QCOMPARE(board->book()->heldPages(), (QSet<int>{0, 1, 2}));
        QVERIFY(board->book()->page(2)->hasImage());
        QTRY_COMPARE(reader->onWorker(), (QList<int>{2, 3, 4, 5}));
        QTRY_COMPARE(board->book()->renderAhead()->rendered(), 4);
        // A page turn down: page 3 comes from the worker, page 0 is kept aside.
        board->setScrollPosition(600);
        board->refresh();
        QCOMPARE(board->book()->heldPages(), (QSet<int>{1, 2, 3}));
        QVERIFY(board->book()->page(3)->hasImage());
        QVERIFY(!board->book()->page(0)->hasImage());
        QTRY_COMPARE(settledAhead(board), (QList<int>{0, 4, 5}));
        QCOMPARE(reader->onWorker(), (QList<int>{2, 3, 4, 5}));
        // And back: page 0 is shown again, not rendered again.
        board->setScrollPosition(300);
        board->refresh();
        QCOMPARE(board->book()->heldPages(), (QSet<int>{0, 1, 2}));
        QVERIFY(board->book()->page(0)->hasImage());
        QCOMPARE(reader->onGui(), onGui);
    }

    // A turn to a page that the worker is rendering waits for that picture, and the page beside
    // it, still in the worker's queue, comes from the worker after: no page is rendered twice.
    void aTurnNeverRendersAPageTwice()
    {
        GatedReader* reader = nullptr;
        // The worker holds page 2; page 3 waits in its queue.
        PDFBoardView* board = makeBoardHeldAtPage2(&reader);
        QVERIFY(board);
        const QList<int> onGui = reader->onGui();
        // Opens the gate while the GUI thread waits for page 2.
        std::thread opener = openSoon(reader);
        board->setScrollPosition(600);
        board->refresh();
        opener.join();
        QCOMPARE(board->book()->heldPages(), (QSet<int>{1, 2, 3}));
        for (int p : {1, 2})
            QVERIFY(board->book()->page(p)->hasImage());
        QTRY_VERIFY(board->book()->page(3)->hasImage());
        // Then pages 4 and 5 below; page 0, left behind, is kept.
        QTRY_COMPARE(settledAhead(board), (QList<int>{0, 4, 5}));
        QTest::qWait(50);
        const QList<int> onWorker = reader->onWorker();
        const QList<int> turnOnGui = reader->onGui().mid(onGui.size());
        QCOMPARE(onWorker.count(2), 1);
        QVERIFY(!turnOnGui.contains(2));
        QCOMPARE(onWorker.count(3) + turnOnGui.count(3), 1);
        QCOMPARE(onWorker.count(4), 1);
        QCOMPARE(onWorker.count(5), 1);
        QVERIFY(!onWorker.contains(0));
    }

    // A render under way for a page the view has left is given up part way: the view renders
    // its own pages without waiting for it (the gate stays shut), the page is neither shown
    // nor kept, and the pages queued for the old place are dropped.
    void pagesThatScrolledAwayAreCancelled()
    {
        GatedReader* reader = nullptr;
        PDFBoardView* board = makeBoardHeldAtPage22(&reader);
        QVERIFY(board);
        // Back to the top, going up: the pages ahead lie below.
        board->setScrollPosition(100);
        board->refresh();
        QCOMPARE(board->book()->heldPages(), (QSet<int>{0, 1, 2}));
        for (int p : {0, 1, 2})
            QVERIFY(board->book()->page(p)->hasImage());
        QTRY_COMPARE(board->book()->renderAhead()->abandoned(), 1);
        QCOMPARE(reader->abandoned(), QList<int>{22});
        reader->setOpen(true);
        QTRY_COMPARE(board->book()->renderAhead()->rendered(), 6);
        QTest::qWait(50);
        QCOMPARE(reader->onWorker(), (QList<int>{2, 3, 4, 22, 3, 4, 5}));
        QCOMPARE(settledAhead(board), (QList<int>{3, 4, 5}));
        QVERIFY(!board->book()->page(22)->hasImage());
        QCOMPARE(board->book()->renderAhead()->abandoned(), 1);
    }

    // A turn back that the view shows from pictures it holds still stops the worker's render
    // of a page ahead that the turn left out of reach.
    void aPageAheadTurnedAwayFromIsGivenUp()
    {
        GatedReader* reader = nullptr;
        PDFBoardView* board = makeBoardHeldAtPage22(&reader);
        QVERIFY(board);
        reader->setOpen(true);
        QTRY_COMPARE(settledAhead(board), (QList<int>{18, 22, 23}));
        reader->setOpen(false);
        const QList<int> onGui = reader->onGui();
        // A page down: page 24 is asked for and held at the gate.
        board->setScrollPosition(6300);
        board->refresh();
        QTRY_VERIFY(reader->waiting());
        QCOMPARE(reader->onWorker().last(), 24);
        // And back up: every page shown is at hand, and 24 is out of reach.
        board->setScrollPosition(6000);
        board->refresh();
        QCOMPARE(board->book()->heldPages(), (QSet<int>{19, 20, 21}));
        QTRY_COMPARE(board->book()->renderAhead()->abandoned(), 1);
        QCOMPARE(reader->abandoned(), QList<int>{24});
        QCOMPARE(reader->onGui(), onGui);
        reader->setOpen(true);
        QTRY_COMPARE(settledAhead(board), (QList<int>{17, 18, 22}));
        QCOMPARE(board->book()->renderAhead()->rendered(), 8);
        QCOMPARE(reader->onWorker().count(24), 1);
    }

    // A turn shows the page in view without waiting for the page beside it that the worker is
    // rendering (the gate stays shut); that page reaches the view when done, rendered once.
    void aTurnDoesNotWaitForThePageBesideTheView()
    {
        GatedReader* reader = nullptr;
        PDFBoardView* board = makeBoardHeldAtPage2(&reader);
        QVERIFY(board);
        const QList<int> onGui = reader->onGui();
        board->setScrollPosition(300);
        board->refresh();
        QCOMPARE(board->book()->heldPages(), (QSet<int>{0, 1, 2}));
        QVERIFY(board->book()->page(1)->hasImage());
        QVERIFY(!board->book()->page(2)->hasImage());
        reader->setOpen(true);
        QTRY_VERIFY(board->book()->page(2)->hasImage());
        QTRY_COMPARE(settledAhead(board), (QList<int>{3, 4, 5}));
        QCOMPARE(reader->onWorker().count(2), 1);
        QCOMPARE(reader->onGui(), onGui);
    }

    // A page in view comes before one the worker renders beside it: that render is given up for
    // the view's own, and the page, still beside the view, is rendered once more to its end.
    void theViewsPageComesFirst()
    {
        GatedReader* reader = nullptr;
        PDFBoardView* board = makeBoardHeldAtPage22(&reader);
        QVERIFY(board);
        const QList<int> onGui = reader->onGui();
        // Page 23 in view, not rendered yet; 22, under way, beside it.
        board->setScrollPosition(6900);
        board->refresh();
        QCOMPARE(board->book()->heldPages(), (QSet<int>{22, 23, 24}));
        QVERIFY(board->book()->page(23)->hasImage());
        QCOMPARE(reader->onGui().mid(onGui.size()), (QList<int>{23, 24}));
        QTRY_COMPARE(board->book()->renderAhead()->abandoned(), 1);
        QCOMPARE(reader->abandoned(), QList<int>{22});
        reader->setOpen(true);
        QTRY_VERIFY(board->book()->page(22)->hasImage());
        QTRY_COMPARE(settledAhead(board), (QList<int>{21, 25, 26}));
        QCOMPARE(board->book()->renderAhead()->rendered(), 6);
        QCOMPARE(reader->onWorker().count(22), 2);
        QVERIFY(!reader->onGui().contains(22));
    }

    // Without page 0's pixels the book stays empty and nothing is rendered.
    void noFirstPageLeavesTheBookEmpty()
    {
        m_counter = nullptr;
        auto* reader = new CountingReader(3);
        reader->failingPage = 0;
        m_holder = QSharedPointer<VX::Plugin::IPDFReader>(reader, [](VX::Plugin::IPDFReader* r) {
            delete static_cast<CountingReader*>(r);
        });
        m_view = std::make_unique<PDFBoardView>(&m_holder);
        m_view->resize(400, 300);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QCOMPARE(m_view->pageHeight(), 0);
        QCOMPARE(m_view->book()->totalHeight(), 0);
        QCOMPARE(reader->totalRenders(), 0);
        QCOMPARE(m_view->currentPage(), 0);
        QTRY_VERIFY(m_view->isReady());
    }

    void nullReader()
    {
        QSharedPointer<VX::Plugin::IPDFReader> none;
        PDFBoardView board(&none);
        board.resize(300, 300);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        QCOMPARE(board.book()->pageCount(), 0);
        board.refresh();
        QCOMPARE(board.currentPage(), 0);
    }
};

VX_TEST_MAIN(TestPDFBoardView)
#include "tst_pdfboardview.moc"
