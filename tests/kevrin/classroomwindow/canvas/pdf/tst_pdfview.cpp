/*
 * Drives a PDF view from download to board inside a test classroom: a local HTTP server supplies
 * the file, the real plug-in opens it, and a second member writes and observes position records.
 * Each case gets a fresh room and makes its own view, then checks what a peer's record does to the
 * view or what the view writes for the peer. A position is a page counted from 0 plus a logical
 * offset into it, while the page bar counts from 1. Downloads and records arrive asynchronously,
 * so cases wait for a sign of arrival before comparing.
 */
#include "boardstatereset.h"
#include "httpserver.h"
#include "logcapture.h"
#include "modeltestsupport.h"
#include "pdfmaker.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/canvas/base/coursewarecachesolver.h"
#include "kevrin/classroomwindow/canvas/pdf/board/pdfboardview.h"
#include "kevrin/classroomwindow/canvas/pdf/pdfview.h"
#include "kevrin/classroomwindow/canvas/pdf/plugin/pdfplugin.h"
#include "kevrin/common/convertingpanel.h"
#include "kevrin/classroomwindow/canvas/toolbar/pagetoolbarview.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/settings/userconfig.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>

#include <memory>

using VX::PDFView;
using VX::Test::LogCapture;

namespace {

constexpr uint kLocal = 100;
constexpr uint kPeer = 200;
// Serves as courseware id, as the key of the position records and as the id of the board.
constexpr quint16 kDoc = 31;
constexpr int kPages = 8;

// Gives the bytes a peer would store for the document. The page counts from 0, the offset is in
// logical units, and page -1 stands for a record without a place.
QByteArray positionRecord(int page, int offset, int zorder)
{
    VX::PDFSyncCommand state;
    state.cw_id = kDoc;
    state.cw_zorder = zorder;
    state.page = page;
    state.offset = offset;
    return VX::serializeSyncCmd(state);
}

} // namespace

class TestPDFView : public QObject {
    Q_OBJECT

    VX::Test::HttpServer m_server;
    // The generated file as bytes, made once and served by the cases under different paths.
    QByteArray m_pdf;
    std::unique_ptr<ModelTest::Classroom> m_room;
    std::unique_ptr<PDFView> m_view;
    // Kept so that cleanup can cut the record routing before it destroys the view.
    QMetaObject::Connection m_glue;

    // For a Word document the path names the converted PDF, and an empty path means the conversion
    // is not done yet. For other types it names the original file.
    VX::CoursewareInfo docInfo(int type, const QByteArray& path, bool operable)
    {
        VX::CoursewareInfo info;
        info.id = kDoc;
        info.zorder = 5;
        info.type = type;
        info.operable = operable;
        info.pen_operable = operable;
        info.file_name = QStringLiteral("doc.pdf");
        const QString url = path.isEmpty() ? QString() : m_server.url(QString::fromUtf8(path));
        if (type == VX::CoursewareWord) {
            info.converted_file_url = url;
            info.original_file_url = m_server.url(QStringLiteral("/doc.docx"));
            info.net_path = QStringLiteral("/d/doc.docx");
        } else {
            info.original_file_url = url;
        }
        return info;
    }

    // With a hold tag the server keeps the reply back until release is called with the same tag,
    // which lets a case act while the download is under way.
    void serve(const QByteArray& path, const QByteArray& body, const QByteArray& holdTag = QByteArray())
    {
        VX::Test::HttpScript script;
        script.body = body;
        script.holdTag = holdTag;
        m_server.setReply(path, script);
    }

    // "page offset zorder" of each record the peer saw under the document's key.
    QStringList written()
    {
        QStringList records;
        // Taking the records removes them, so each call returns what was written since the call
        // before. A member missing from the JSON reads as 0.
        for (const QJsonObject& data : m_room->takeKeyRecords(kPeer, kDoc)) {
            const QJsonObject detail = data.value(QStringLiteral("detail")).toObject();
            records << QStringLiteral("%1 %2 %3")
                           .arg(detail.value(QStringLiteral("page")).toInt())
                           .arg(detail.value(QStringLiteral("offset")).toInt())
                           .arg(data.value(QStringLiteral("cw_zorder")).toInt());
        }
        return records;
    }

    void makeView(const VX::CoursewareInfo& info, bool show = true)
    {
        m_view = std::make_unique<PDFView>(VX::ClassModeLive, info, nullptr);
        m_view->setCanvasSize(QSize(800, 450));
        if (show) {
            m_view->show();
            // A failure here leaves this helper but not the calling case, which would go on with a
            // view that is not exposed.
            QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        }
    }

    // Brings a view to the state most scroll checks start from: file downloaded and opened, board
    // laid out, no records left over.
    void openShown(bool operable)
    {
        serve("/doc.pdf", m_pdf);
        makeView(docInfo(VX::CoursewarePdf, "/doc.pdf", operable));
        // Opening the file and readying the board are waited for separately; the page height, on
        // which scroll positions are computed, is checked after both.
        QTRY_VERIFY(m_view->isOpened());
        QTRY_VERIFY(m_view->pdfBoard()->isReady());
        QVERIFY(m_view->pdfBoard()->pageHeight() > 0);
        // Throws away anything written while opening, so that a case sees just the records it
        // causes itself.
        written();
    }

private slots:
    void initTestCase()
    {
        VX::setLogSink(LogCapture::sink);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(m_server.start());
        // Set before the network thread starts, so the override is in place by the time requests
        // can be made.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toLatin1());
        VX::GlobalNetworkManager::instance()->startThread();
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("pdf-user")));
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        QVERIFY(ModelTest::startModel());
        QTemporaryDir dir;
        // Eight pages of 400 by 300, a ratio of 4 to 3 that the layout checks rely on.
        QVERIFY(VX::Test::writePdf(dir.filePath(QStringLiteral("doc.pdf")), QVector<QSizeF>(kPages, QSizeF(400, 300))));
        QFile file(dir.filePath(QStringLiteral("doc.pdf")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The temporary folder is deleted when this function returns, so the content has to be
        // kept in memory.
        m_pdf = file.readAll();
        // The real plug-in sits beside the test program.
        QVERIFY(QFile::exists(VX::PDFPlugin::defaultPath()));
    }

    void cleanupTestCase()
    {
        ModelTest::stopModel();
        VX::GlobalNetworkManager::instance()->exitThread();
        VX::setLogSink(nullptr);
    }

    void init()
    {
        LogCapture::clear();
        CanvasTest::resetBoardState(1600, 900, 5);
        // Each case downloads its file afresh.
        const QString cache = VX::UserConfig::GetInstance()->GetCoursewareDir();
        // The cases share the document id and the file name, so a copy left in the cache could
        // stand in for a different body, such as the broken or the encrypted one.
        QDir(cache).removeRecursively();
        QVERIFY(QDir().mkpath(cache));
        m_room = std::make_unique<ModelTest::Classroom>();
        QVERIFY(m_room->enter(kLocal, OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(m_room->join(kPeer, OrvixSdk::IDENTITY_ASSISTANT)); // writes the records a host writes
        // The canvas hands received records of the document to the view.
        m_glue = CanvasTest::routeRecordsOf(kDoc, this, m_view);
    }

    void cleanup()
    {
        // Routing goes first, then the view, then the room, so no record can be handed to a
        // destroyed view and the view never outlives its classroom.
        disconnect(m_glue);
        m_view.reset();
        m_room.reset();
        VX::setCanvasPixelSize(0, 0);
    }

    void opensWithItsBoard()
    {
        openShown(true);
        VX::PDFBoardView* board = m_view->pdfBoard();
        QCOMPARE(m_view->boardView(), board);
        QCOMPARE(m_view->contentWidget(), board);
        // The board takes over the document's id, narrowed to 16 bits.
        QCOMPARE(board->boardId(), qint16(kDoc));
        QCOMPARE(m_view->pageCount(), kPages);
        QCOMPARE(m_view->pageToolbar()->pageCount(), kPages);
        // The bar shows 1 for the board's page 0.
        QCOMPARE(m_view->pageToolbar()->currentPage(), 1);
        QCOMPARE(board->pageCount(), kPages);
        QCOMPARE(board->pageRatio(), 400.0 / 300.0);
        // Pages laid out at the board's width in page 0's proportions.
        QCOMPARE(board->pageHeight(), board->width() * 3 / 4);
        QCOMPARE(LogCapture::count(QStringLiteral("pageCount=8,pageDefaultSize.width=400,pageDefaultSize.height=300")), 1);
    }

    // Records that come while the file downloads wait; only the last is applied, once, on ready.
    void recordsBeforeOpen()
    {
        // The held reply keeps the view in its unopened state while the three records below
        // arrive.
        serve("/slow.pdf", m_pdf, "slow");
        makeView(docInfo(VX::CoursewarePdf, "/slow.pdf", false));
        QCOMPARE(m_room->driver().kvSet(kPeer, kDoc, positionRecord(1, 100, 5)), 0);
        QCOMPARE(m_room->driver().kvSet(kPeer, kDoc, positionRecord(3, 600, 5)), 0);
        // A record that only brings the document to the front keeps the place that waits.
        QCOMPARE(m_room->driver().kvSet(kPeer, kDoc, positionRecord(-1, 0, 6)), 0);
        // The depth is taken over at once, even with no board. It comes from the last of the three
        // records, so reaching 6 also shows that the earlier two have been handled.
        QTRY_COMPARE(m_view->zOrder(), quint16(6));
        QTRY_VERIFY(m_view->hasPendingSyncCmd());
        // Leaves time for a wrong early opening to show itself before the check that nothing is
        // open.
        ModelTest::settle();
        QVERIFY(!m_view->isOpened());
        // One reply was waiting, so the view had asked for the file a single time.
        QCOMPARE(m_server.release("slow"), 1);
        QTRY_VERIFY(m_view->isOpened());
        QTRY_VERIFY(!m_view->hasPendingSyncCmd());
        VX::PDFBoardView* board = m_view->pdfBoard();
        // A place becomes page times page height plus the offset in pixels, here three full pages
        // and the pixels of 600 logical units.
        QCOMPARE(board->scrollPosition(), 3 * board->pageHeight() + VX::logicalToPixelY(600));
        QCOMPARE(board->currentPage(), 3);
        // Page 3 counted from 0 is page 4 on the bar.
        QCOMPARE(m_view->pageToolbar()->currentPage(), 4);
        // The scroll position alone could not tell whether page 1 was applied first and then
        // overwritten; the log shows that it was skipped.
        QCOMPARE(LogCapture::count(QStringLiteral("page=3,offset=600")), 1);
        QCOMPARE(LogCapture::count(QStringLiteral("page=1,offset=100")), 0);
        // This view is not operable, so applying the record must leave nothing for the peer.
        QCOMPARE(written(), QStringList());
    }

    // An operable member applies a record without writing it back, and publishes its own scrolls.
    void noEchoThenPublish()
    {
        openShown(true);
        VX::PDFBoardView* board = m_view->pdfBoard();
        const int h = board->pageHeight();
        QCOMPARE(m_room->driver().kvSet(kPeer, kDoc, positionRecord(2, 120, 6)), 0);
        // Waiting for the scroll position makes sure the record has been applied before the check
        // that no echo was written.
        QTRY_COMPARE(board->scrollPosition(), 2 * h + VX::logicalToPixelY(120));
        QCOMPARE(m_view->zOrder(), quint16(6));
        QCOMPARE(written(), QStringList());

        // Thirty pixels below the top of page 1 is published as page 1 with those 30 pixels turned
        // into logical units. The depth 6 comes from the peer's record, not from the 5 the
        // document started with.
        board->setScrollPosition(h + 30);
        QCOMPARE(written(), QStringList{QStringLiteral("1 %1 6").arg(VX::pixelToLogicalY(30))});
        // Exactly a page down is the top of that page.
        board->setScrollPosition(3 * h);
        QCOMPARE(written(), QStringList{QStringLiteral("3 0 6")});
    }

    void nonOperableIsSilent()
    {
        openShown(false);
        // Scrolling from code still works and the bar still follows, two pages down being page 3
        // on it; what a member without the right to operate lacks is the publishing.
        m_view->pdfBoard()->setScrollPosition(m_view->pdfBoard()->pageHeight() * 2);
        QCOMPARE(m_view->pageToolbar()->currentPage(), 3);
        QCOMPARE(written(), QStringList());
        QVERIFY(!m_view->pageToolbar()->isEnabled());
    }

    // Page 3 of the bar is the top of page 2, published as page 2, offset 0.
    void barJump()
    {
        openShown(true);
        VX::PDFBoardView* board = m_view->pdfBoard();
        // Emitted by hand in place of a click on the bar. No record has changed the depth, so the
        // published one is still the 5 from docInfo.
        emit m_view->pageToolbar()->currentPageChanged(3);
        QCOMPARE(board->scrollPosition(), 2 * board->pageHeight());
        QCOMPARE(written(), QStringList{QStringLiteral("2 0 5")});
        // Out of range pages move nothing.
        emit m_view->pageToolbar()->currentPageChanged(kPages + 1);
        // With eight pages the bar's range is 1 to 8, so 9 and 0 are the nearest values outside
        // it.
        emit m_view->pageToolbar()->currentPageChanged(0);
        QCOMPARE(board->scrollPosition(), 2 * board->pageHeight());
        QCOMPARE(written(), QStringList());
    }

    // Absurd places from a peer end at the scroll bar's ends; a negative page knows no place
    // (a record that only brings the document to the front) and moves nothing.
    void absurdRecordsAreClamped_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("lands"); // "top", "end" or "stays"
        QTest::newRow("negative page") << -4 << 0 << QStringLiteral("stays");
        // Page 0 with a negative offset lies above the document, so it ends at 0.
        QTest::newRow("negative offset") << 0 << -5000 << QStringLiteral("top");
        // Two billion times a page height does not fit in 32 bits, so this row also shows that the
        // product does not wrap round to some place in the middle or at the top.
        QTest::newRow("huge page") << 2000000000 << 0 << QStringLiteral("end");
        // Here the page is valid and the offset alone is far past the end.
        QTest::newRow("huge offset") << 1 << 2000000000 << QStringLiteral("end");
    }
    void absurdRecordsAreClamped()
    {
        QFETCH(int, page);
        QFETCH(int, offset);
        QFETCH(QString, lands);
        openShown(false);
        const int start = m_view->pdfBoard()->pageHeight();
        // Starting one page down keeps the three outcomes apart: staying differs from both the top
        // and the end.
        m_view->pdfBoard()->setScrollPosition(start);
        QCOMPARE(m_room->driver().kvSet(kPeer, kDoc, positionRecord(page, offset, 7)), 0);
        QScrollBar* bar = m_view->pdfBoard()->verticalScrollBar();
        // The new depth shows that the record has arrived. Without this wait the rows that expect
        // no movement would pass before anything had been received.
        QTRY_COMPARE(m_view->zOrder(), quint16(7));
        QTRY_COMPARE(bar->value(), lands == QLatin1String("end") ? bar->maximum() : lands == QLatin1String("top") ? 0 : start);
    }

    // A file the plug-in cannot open leaves no board; bringing it to the front publishes its
    // new depth with no place until a record came, then that record with the new depth.
    void openFailureThenBringToFront()
    {
        serve("/broken.pdf", "this is not a document");
        makeView(docInfo(VX::CoursewarePdf, "/broken.pdf", true));
        // A failed open never makes isOpened true, so the log line is the sign to wait for.
        QTRY_COMPARE(LogCapture::count(QStringLiteral("pdf open failed:file=")), 1);
        QVERIFY(!m_view->isOpened());
        QVERIFY(!m_view->boardView());
        QVERIFY(m_view->openFailureLabel() && m_view->openFailureLabel()->isVisible());
        QCOMPARE(m_view->openFailureLabel()->text(), QStringLiteral("打开文件失败"));
        // Coming to the front takes the current top depth plus one: 8 gives 9 here, and 12 gives
        // 13 further down.
        VX::setCurrentZOrder(8);
        m_view->bringToFront();
        QCOMPARE(m_view->zOrder(), quint16(9));
        // No record has come yet, so page -1 tells the peers that this one carries a depth but no
        // place.
        QCOMPARE(written(), QStringList{QStringLiteral("-1 0 9")});

        QCOMPARE(m_room->driver().kvSet(kPeer, kDoc, positionRecord(4, 50, 9)), 0);
        // Without a board the record can't be applied and stays pending; the next move to the
        // front publishes this pending place.
        QTRY_VERIFY(m_view->hasPendingSyncCmd());
        VX::setCurrentZOrder(12);
        m_view->bringToFront();
        QCOMPARE(written(), QStringList{QStringLiteral("4 50 13")});
    }

    // A document with only an owner password (restrictions) opens like any other; one that
    // needs its open password stays shut and says why in its tab.
    void encryptedDocuments_data()
    {
        // Each list gives the open password, the owner password and the key length in bits,
        // followed by further options for the encryption.
        QTest::addColumn<QStringList>("encryption");
        QTest::addColumn<bool>("opens");
        QTest::newRow("owner password, AES-256") << QStringList{"", "ownerpw", "256", "--print=none", "--modify=none"} << true;
        QTest::newRow("owner password, RC4-128") << QStringList{"", "ownerpw", "128", "--use-aes=n"} << true;
        QTest::newRow("open password") << QStringList{"userpw", "ownerpw", "256"} << false;
    }
    void encryptedDocuments()
    {
        QFETCH(QStringList, encryption);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
        const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
        QVERIFY(VX::Test::writeFile(plain, m_pdf));
        QString error;
        // The helper's error text is shown on failure, so a broken encryption step is not mistaken
        // for a fault of the view.
        QVERIFY2(VX::Test::encryptPdf(plain, locked, encryption, &error), qPrintable(error));
        QFile file(locked);
        QVERIFY(file.open(QIODevice::ReadOnly));
        serve("/locked.pdf", file.readAll());
        makeView(docInfo(VX::CoursewarePdf, "/locked.pdf", true));
        if (opens) {
            QTRY_VERIFY(m_view->isOpened());
            QTRY_VERIFY(m_view->pdfBoard()->isReady());
            QCOMPARE(m_view->pageCount(), kPages);
            // The failure label is created on failure; after a good open there is none, not merely
            // a hidden one.
            QVERIFY(!m_view->openFailureLabel());
            return;
        }
        QTRY_VERIFY(m_view->openFailureLabel());
        QVERIFY(!m_view->isOpened());
        QVERIFY(!m_view->boardView());
        QVERIFY(m_view->openFailureLabel()->isVisible());
        // With no board, the label itself takes the place of the content.
        QCOMPARE(m_view->contentWidget(), m_view->openFailureLabel());
        // The text differs from the one for a broken file, so the two kinds of failure have to be
        // told apart when opening.
        QCOMPARE(m_view->openFailureLabel()->text(), QStringLiteral("该PDF文件设有打开密码，无法打开"));
    }

    // A Word document waits for its conversion, then fetches and opens the converted PDF.
    void wordWaitsForConversion()
    {
        // The server is shared by the cases and remembers their requests; older ones for PDF files
        // would fail the loop below.
        m_server.clearRequests();
        const VX::CoursewareInfo info = docInfo(VX::CoursewareWord, QByteArray(), true);
        makeView(info);
        QVERIFY(m_view->convertingPanel() && m_view->convertingPanel()->isVisible());
        // Gives a premature download time to reach the server, so that the loop over the requests
        // proves something.
        ModelTest::settle();
        QVERIFY(!m_view->isOpened());
        for (const VX::Test::RecordedRequest& request : m_server.requests())
            QVERIFY(!request.path.endsWith(".pdf"));

        // The reply has to be in place before the conversion is announced, because the
        // announcement sets off the download.
        serve("/converted/doc.pdf", m_pdf);
        m_view->OnCWConverted(m_server.url(QStringLiteral("/converted/doc.pdf")));
        QVERIFY(!m_view->convertingPanel()->isVisible());
        QTRY_VERIFY(m_view->isOpened());
        QCOMPARE(m_view->pageCount(), kPages);
        QCOMPARE(LogCapture::count(QStringLiteral("convert_url=http")), 1);
    }
};

VX_TEST_MAIN(TestPDFView)
#include "tst_pdfview.moc"
