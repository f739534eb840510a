/*
 * Tests how a board tab keeps its scroll position and depth in step with the room, and how the
 * canvas loads a board data file. The model is started once; each test then gets a new room in
 * which the local teacher owns the tab and a second member writes records as a remote host would.
 * Incoming records are routed to m_view, and written() collects what the peer saw of the tab's own
 * writes. Collecting also empties the list, so each check covers only what was written since the
 * last one.
 */
#include "logcapture.h"
#include "modeltestsupport.h"
#include "boardstatereset.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/view/plainboardview.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/handler/boarddatafile.h"
#include "kevrin/classroomwindow/board/handler/boardeventhandler.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/canvas/boardcwview.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QDataStream>
#include <QTemporaryDir>
#include <QUndoStack>

#include <memory>

using VX::BoardCWView;

namespace {

constexpr uint kLocal = 100;
constexpr uint kPeer = 200;
constexpr quint16 kBoard = 21;

// One flag sets both permissions, and every tab starts at depth 5, so a different depth in a test
// shows that a record or a call changed it.
VX::CoursewareInfo boardInfo(bool operable)
{
    VX::CoursewareInfo info;
    info.id = kBoard;
    info.zorder = 5;
    info.operable = operable;
    info.pen_operable = operable;
    info.type = VX::CoursewareBoard;
    info.file_name = QStringLiteral("board");
    return info;
}

// The position is in logical units, 10800 to a page, and so does not depend on the pixel size of
// the receiving view.
QByteArray positionRecord(int pos, int zorder)
{
    VX::MainViewSyncCommand state;
    state.cw_id = kBoard;
    state.cw_zorder = zorder;
    state.pos = pos;
    return VX::serializeSyncCmd(state);
}

} // namespace

class TestBoardCWView : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ModelTest::Classroom> m_room;
    // Declared after the room so that it is destroyed first, the same order cleanup uses.
    std::unique_ptr<BoardCWView> m_view;
    QMetaObject::Connection m_glue;

    // What the peer saw of the board tab's key: "pos zorder" of each record written.
    QStringList written()
    {
        // The position lies inside the nested detail object, the depth at the top level. A record
        // with position 10800 at depth 6 becomes "10800 6".
        QStringList records;
        for (const QJsonObject& data : m_room->takeKeyRecords(kPeer, kBoard))
            records << QStringLiteral("%1 %2")
                           .arg(data.value(QStringLiteral("detail")).toObject().value(QStringLiteral("pos")).toInt())
                           .arg(data.value(QStringLiteral("cw_zorder")).toInt());
        return records;
    }

    // Tests call this themselves, because some need a tab that may not be operated. It returns
    // with the board laid out and the list of written records empty.
    void makeView(bool operable, VX::ClassMode mode = VX::ClassModeLive)
    {
        m_view = std::make_unique<BoardCWView>(mode, boardInfo(operable), nullptr);
        m_view->setCanvasSize(QSize(1600, 900));
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        // The pages get their height some time after the resize, hence the polling. The pixel
        // positions in the tests rely on pages 900 high.
        QTRY_VERIFY(m_view->plainBoard()->pageHeight() == 900);
        // Throws away whatever making the tab wrote, so that it is not taken for the result of a
        // test step.
        written();
    }

private slots:
    void initTestCase()
    {
        // Captured from the start because a later test counts a log line.
        VX::setLogSink(VX::Test::LogCapture::sink);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("board-tab-user")));
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        QVERIFY(ModelTest::startModel());
    }

    void cleanupTestCase()
    {
        ModelTest::stopModel();
        VX::setLogSink(nullptr);
    }

    void init()
    {
        // Board state is kept outside this class and would otherwise carry over between tests. The
        // size is the one makeView gives the tab.
        CanvasTest::resetBoardState(1600, 900, 5);
        m_room = std::make_unique<ModelTest::Classroom>();
        QVERIFY(m_room->enter(kLocal, OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(m_room->join(kPeer, OrvixSdk::IDENTITY_ASSISTANT)); // writes the records a host writes
        // The canvas hands received board-tab records to the tab.
        m_glue = CanvasTest::routeRecordsOf(kBoard, this, m_view);
    }

    void cleanup()
    {
        // The route is cut first so that no record reaches a tab being destroyed; then the tab
        // goes before the room it writes to.
        disconnect(m_glue);
        m_view.reset();
        m_room.reset();
        VX::setCanvasPixelSize(0, 0);
    }

    void madeWithItsBoard()
    {
        makeView(true);
        VX::PlainBoardView* board = m_view->plainBoard();
        QVERIFY(board);
        QCOMPARE(m_view->boardView(), board);
        QCOMPARE(m_view->contentWidget(), board);
        QCOMPARE(board->boardId(), qint16(kBoard));
        // The board is registered under the tab's own id, so code that knows only the id reaches
        // the same object.
        QCOMPARE(VX::BoardViewManager::getInstance()->view(qint16(kBoard)), board);
        QVERIFY(board->isOperable() && board->isPenOperable());
        // Permissions changed later must reach the board as well, not just those given at
        // construction.
        m_view->setOperable(false);
        m_view->setPenOperable(false);
        QVERIFY(!board->isOperable() && !board->isPenOperable());
    }

    // A board data file while another kind is in front: the first board comes forward and
    // takes it; a damaged file leaves the board as it was and tells the member why.
    void boardFileIntoTheFirstBoard()
    {
        VX::ClassroomFactories& factories = VX::classroomFactories();
        // A copy of the shared table, put back at the end so that the two entries added here do
        // not stay for other tests.
        const auto oldViews = factories.coursewareViews;
        factories.coursewareViews.insert(VX::CoursewareBoard, [](VX::ClassMode mode, const VX::CoursewareInfo& info,
                                                                 QWidget* parent) { return new BoardCWView(mode, info, parent); });
        factories.coursewareViews.insert(VX::CoursewarePdf, [](VX::ClassMode mode, const VX::CoursewareInfo& info,
                                                               QWidget* parent) { return new VX::CoursewareBaseWidget(mode, info, parent); });
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good.bs"));
        {
            // The block closes the file, which writes out buffered data before the copy below is
            // made.
            QFile file(good);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream stream(&file);
            VX::BoardDataFile::prepare(stream);
            VX::BoardDataFile::writeHeader(stream);
            VX::GraphRawWritingWriteEventV2 segment;
            segment.color = 1;
            segment.width = 3;
            segment.point1 = {1000, 1000};
            segment.point2 = {3000, 2000};
            // Two strokes, of one and two segments. They are counted as strokes later, so the
            // history must grow by 2 and not by 3.
            VX::BoardDataFile::writeStroke(stream, {segment});
            VX::BoardDataFile::writeStroke(stream, {segment, segment});
        }
        const QString damaged = dir.filePath(QStringLiteral("damaged.bs"));
        QVERIFY(QFile::copy(good, damaged));
        {
            // ReadWrite keeps the content and starts at position 0, so only the first four bytes
            // are replaced and the strokes behind them remain.
            QFile file(damaged);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write(QByteArray::fromHex("00000002"));
        }

        QWidget window;
        window.resize(1600, 900);
        auto* canvas = new VX::CanvasView(VX::ClassModeLive, &window);
        canvas->resize(1600, 900);
        window.show();
        VX::CoursewareInfo board = boardInfo(true);
        board.id = 1;
        VX::CoursewareBaseWidget* boardView = canvas->createCoursewareView(board);
        VX::CoursewareInfo pdf = boardInfo(true);
        pdf.id = 30;
        pdf.type = VX::CoursewarePdf;
        // Deeper numbers lie in front: 9 against the board's 5, and the switch makes this tab the
        // current one.
        pdf.zorder = 9;
        canvas->switchToCourseware(canvas->createCoursewareView(pdf));
        QUndoStack* history = boardView->boardView()->eventHandler()->undoStack();

        // The board comes forward even though the file is refused, but nothing is added to its
        // undo history.
        canvas->loadDataIntoBoard(damaged);
        QCOMPARE(canvas->currentCourseware(), boardView);
        QCOMPARE(history->count(), 0);
        const QString why = VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_BOARD_FILE_INVALID"));
        QVERIFY(!why.isEmpty());
        // Takes the last toast found as the newest. With no toast it gives an empty text, which
        // cannot match because the expected one has just been checked not to be empty.
        auto toastText = [canvas] {
            const auto toasts = canvas->findChildren<VX::ToastWidget*>();
            return toasts.isEmpty() ? QString() : toasts.last()->text();
        };
        QCOMPARE(toastText(), why);

        // Puts the other tab in front again, so that the good file also has to bring the board
        // forward.
        canvas->switchToCourseware(canvas->coursewares().value(30));
        canvas->loadDataIntoBoard(good);
        QCOMPARE(canvas->currentCourseware(), boardView);
        QCOMPARE(history->count(), 2);
        QVERIFY(VX::Test::LogCapture::count(QStringLiteral("switch board page")) >= 1);
        factories.coursewareViews = oldViews;
    }

    // Positions cross in logical units: 5400 of 10800 is 450 of 900 pixels, both ways.
    void positionsBothWays()
    {
        makeView(true);
        // The record arrives through the room some time later, so the position is polled. The
        // depth comes with the same record and can then be read directly.
        QCOMPARE(m_room->driver().kvSet(kPeer, kBoard, positionRecord(5400, 6)), 0);
        QTRY_COMPARE(m_view->plainBoard()->scrollPosition(), 450);
        QCOMPARE(m_view->zOrder(), quint16(6));
        // Applying it wrote nothing back.
        QCOMPARE(written(), QStringList());

        // 900 pixels are one full page, hence 10800. The depth written is the 6 just received, not
        // the 5 the tab was made with.
        m_view->plainBoard()->setScrollPosition(900);
        QCOMPARE(written(), QStringList{QStringLiteral("10800 6")});
    }

    // The canvas resizes a shown tab: the board keeps its fifty pages and their place.
    void resizedWhileShown()
    {
        makeView(true);
        // 1800 pixels are two pages of 900; at a page height of 450 the same place is 900.
        m_view->plainBoard()->setScrollPosition(1800);
        // The shared pixel size is changed along with the tab's own, so both describe the same
        // canvas.
        VX::setCanvasPixelSize(800, 450);
        m_view->setCanvasSize(QSize(800, 450));
        QCOMPARE(m_view->plainBoard()->sceneRect().height(), 50.0 * 450);
        QCOMPARE(m_view->plainBoard()->scrollPosition(), 900);
        written();
        // 43200 / 10800 is 4 pages, and 4 * 450 is 1800: received positions must use the new
        // height too.
        QCOMPARE(m_room->driver().kvSet(kPeer, kBoard, positionRecord(43200, 5)), 0);
        QTRY_COMPARE(m_view->plainBoard()->scrollPosition(), 1800);
    }

    void notOperableWritesNothing()
    {
        makeView(false);
        // Scrolling still works locally without permission; only the writing is held back.
        m_view->plainBoard()->setScrollPosition(450);
        QCOMPARE(m_view->plainBoard()->scrollPosition(), 450);
        QCOMPARE(written(), QStringList());
        // It still follows the room.
        QCOMPARE(m_room->driver().kvSet(kPeer, kBoard, positionRecord(10800, 5)), 0);
        QTRY_COMPARE(m_view->plainBoard()->scrollPosition(), 900);
        QCOMPARE(written(), QStringList());
    }

    void storedStateOnEntry()
    {
        makeView(true);
        // Applied by a direct call, so nothing has to be awaited: 2700 / 10800 is a quarter of a
        // page, 225 of 900 pixels.
        m_view->applyStateZOrder(VX::parseSyncCmd(positionRecord(2700, 9)));
        QCOMPARE(m_view->plainBoard()->scrollPosition(), 225);
        QCOMPARE(m_view->zOrder(), quint16(9));
        QCOMPARE(written(), QStringList());
        // Records of another kind carry no position.
        auto other = std::make_shared<VX::PDFSyncCommand>();
        // Only the depth is taken from such a record: it rises to 10 while the position stays at
        // 225.
        other->cw_zorder = 10;
        m_view->HandleSyncCmd(other);
        QCOMPARE(m_view->plainBoard()->scrollPosition(), 225);
        QCOMPARE(m_view->zOrder(), quint16(10));
    }

    void frontWritesPositionWithDepth()
    {
        makeView(true);
        m_view->plainBoard()->setScrollPosition(450);
        // Drops the record of the scroll itself, so that the next check sees only what
        // bringToFront writes.
        written();
        // The highest depth in use is now 7, above the tab's 5, so coming to the front takes the
        // next one, 8. The position goes along in the same record: 450 of 900 pixels is 5400.
        VX::setCurrentZOrder(7);
        m_view->bringToFront();
        QCOMPARE(m_view->zOrder(), quint16(8));
        QCOMPARE(written(), QStringList{QStringLiteral("5400 8")});
        // Already in front: nothing.
        m_view->bringToFront();
        QCOMPARE(written(), QStringList());
    }
};

VX_TEST_MAIN(TestBoardCWView)
#include "tst_boardcwview.moc"
