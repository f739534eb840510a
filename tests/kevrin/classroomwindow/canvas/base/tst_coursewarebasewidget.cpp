/*
 * Tests the base view for courseware: its record, depth, board, toolbar, downloads and conversion.
 * RecordingView and LayeredView stand in for concrete kinds and note which hooks the base calls;
 * downloads go to a local HTTP server, and room traffic is read on the side of a second member.
 * Many checks count or parse lines from LogCapture, so the log is part of what is tested. The
 * server, user, network thread and model are started once in initTestCase(), and init() clears the
 * log and the process-wide counters before each test.
 */
#include "boardtestsupport.h"
#include "httpserver.h"
#include "logcapture.h"
#include "modeltestsupport.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardaudiomediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideomediaobject.h"
#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "kevrin/classroomwindow/canvas/base/coursewarecachesolver.h"
#include "kevrin/common/convertingpanel.h"
#include "kevrin/classroomwindow/canvas/toolbar/downloadstatusview.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/common/canvas/penevent.h"
#include "kevrin/filesystem/notifier/filesystemnotifier.h"
#include "kevrin/classroomwindow/canvas/base/coursewarefilestatuslistener.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

using VX::CoursewareBaseWidget;
using VX::CoursewareInfo;
using VX::Test::LogCapture;

namespace {

// kLocal is both the configured user and the one who enters the rooms, so the two have to stay the
// same. kPeer is the second member, whose side shows what reached the room.
constexpr uint kLocal = 100;
constexpr uint kPeer = 200;

// OnCWConverted() passes the call on, because the base stores the address and hides the converting
// panel. The other overrides replace the base behaviour, so no file is really opened and Sync()
// only counts.
class RecordingView : public CoursewareBaseWidget {
public:
    using CoursewareBaseWidget::CoursewareBaseWidget;
    int syncs = 0;
    QStringList converted;
    QStringList opened;
    int misses = 0;
    void Sync() override { ++syncs; }
    void OnCWConverted(const QString& url) override
    {
        converted << url;
        CoursewareBaseWidget::OnCWConverted(url);
    }
    void OpenFileOnDownloadSucceed(const QString& path) override { opened << path; }
    void OnCacheMiss() override { ++misses; }
    void allowDownloads() { cacheSolver()->setDownloadEnabled(true); }
};

// A kind with a paged board laid over its content.
class LayeredView : public RecordingView {
public:
    LayeredView(VX::ClassMode mode, const CoursewareInfo& info) : RecordingView(mode, info, nullptr)
    {
        layer = new VX::LayerBoardView;
        // Set after the base constructor has taken the record, so setBoardView() has to hand the
        // record's operable flags to the board; boardFollowsTheView() relies on that.
        setBoardView(layer);
    }
    VX::LayerBoardView* layer = nullptr;
};

CoursewareInfo info(int type, const QString& originalUrl = QString(), quint16 zorder = 0)
{
    CoursewareInfo i;
    // 21 is 0x15. It returns in the log text id=21, in the snapshot string and in the room keys 21
    // and 0x01000015, so those checks depend on it.
    i.id = 21;
    i.type = type;
    i.zorder = zorder;
    i.file_name = QStringLiteral("deck.pptx");
    i.original_file_url = originalUrl;
    return i;
}

std::shared_ptr<VX::BoardSyncEvent> boardEvent(qint16 objectId)
{
    // Only the object id is set; it is what applied() finds in the log, and the order of ids tells
    // the order of events.
    auto event = std::make_shared<VX::BoardTextSyncEvent>();
    event->object_id = objectId;
    return event;
}

// The object ids the board took, in order, as its event handler logs them.
QList<int> applied()
{
    QList<int> ids;
    static const QRegularExpression id(QStringLiteral("object_id\\)=(\\d+)"));
    for (const QString& line : LogCapture::linesWith(QStringLiteral("sync:"))) {
        const QRegularExpressionMatch match = id.match(line);
        if (match.hasMatch())
            ids << match.captured(1).toInt();
    }
    return ids;
}

// A class window stand-in that records the snapshots it is asked to upload.
class WindowStandIn : public QObject, public VX::ClassroomWindowAccess {
public:
    QWidget canvas;
    QStringList uploads;
    QWidget* classroomWidget() override { return nullptr; }
    QWidget* canvasWidget() override { return &canvas; }
    VX::CourseInfo getCourseInfo() const override { return {}; }
    int getCourseMode() const override { return 0; }
    int getRoomId() const override { return 0; }
    QSize getCanvasSize() const override { return {}; }
    QPoint getCanvasPos() const override { return {}; }
    QSize getTitlebarSize() const override { return {}; }
    QSize getCameraViewSize() const override { return {}; }
    void uploadSnapshot(int objectId, quint16 coursewareId, const QString& icon) override
    {
        uploads << QStringLiteral("%1 %2 %3").arg(objectId).arg(coursewareId).arg(icon);
    }
};

} // namespace

class TestCoursewareBaseWidget : public QObject {
    Q_OBJECT

private:
    // One server serves all tests of this class, so a test that counts requests has to call
    // clearRequests() first.
    VX::Test::HttpServer m_server;

private slots:
    void initTestCase()
    {
        // The sink goes in first and comes out last in cleanupTestCase(), so lines logged while
        // the services start and stop are caught too.
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(m_server.start());
        // The server's address is known only after start(), and it has to be in the environment
        // before anything asks for the server.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toLatin1());
        VX::GlobalNetworkManager::instance()->startThread();
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("courseware-user")));
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        QVERIFY(ModelTest::startModel());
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
        VX::setCanvasPixelSize(0, 0);
        // These counters are shared by the views of the process. A value left over from another
        // test would decide whether bringToFront() lifts a view.
        VX::setCurrentZOrder(0);
        VX::setCurrentCoursewareId(0);
        VX::BoardViewManager::getInstance()->clear();
    }

    void zipPackage_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("package");
        // The original address counts as the package only for type 4 and only with a lower-case
        // .zip ending; otherwise zip_file_url stays empty.
        QTest::newRow("zip deck") << 4 << "http://h/a.zip" << "http://h/a.zip";
        QTest::newRow("upper-case suffix") << 4 << "http://h/a.ZIP" << "";
        QTest::newRow("plain deck") << 4 << "http://h/a.pptx" << "";
        QTest::newRow("not a deck") << 2 << "http://h/a.zip" << "";
    }

    void zipPackage()
    {
        QFETCH(int, type);
        QFETCH(QString, original);
        QFETCH(QString, package);
        CoursewareBaseWidget view(VX::ClassModeLive, info(type, original), nullptr);
        QCOMPARE(view.coursewareInfo().zip_file_url, package);
        QCOMPARE(view.fileName(), QStringLiteral("deck.pptx"));
        QCOMPARE(LogCapture::count(QStringLiteral("cw_info_=id=21")), 1);
        // The cache serves the package from that URL.
        if (type == 4)
            QCOMPARE(view.cacheSolver()->cacheInfo().url, package);
    }

    void bringToFront_data()
    {
        QTest::addColumn<int>("counter");
        QTest::addColumn<int>("zorder");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("syncs");
        // A view behind the counter gets the next depth, 5 + 1 = 6, and syncs once. At or above
        // the counter it keeps its depth and sends nothing, so repeated clicks on the front view
        // stay quiet.
        QTest::newRow("behind") << 5 << 3 << 6 << 1;
        QTest::newRow("at the counter") << 5 << 5 << 5 << 0;
        QTest::newRow("above the counter") << 5 << 9 << 9 << 0;
    }

    void bringToFront()
    {
        QFETCH(int, counter);
        QFETCH(int, zorder);
        QFETCH(int, after);
        QFETCH(int, syncs);
        VX::setCurrentZOrder(quint16(counter));
        RecordingView view(VX::ClassModeLive, info(2, QString(), quint16(zorder)), nullptr);
        view.bringToFront();
        QCOMPARE(int(view.zOrder()), after);
        QCOMPARE(view.syncs, syncs);

        // A mouse press does the same, also on a view with a board.
        VX::setCurrentZOrder(quint16(counter));
        // The first view may have raised the counter to 6, so it is put back before this one is
        // pressed; otherwise the expected 6 would be 7.
        LayeredView pressed(VX::ClassModeLive, info(2, QString(), quint16(zorder)));
        pressed.resize(320, 180);
        pressed.show();
        QTest::mouseClick(&pressed, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(int(pressed.zOrder()), after);
        QCOMPARE(pressed.syncs, syncs);
    }

    void metaData()
    {
        RecordingView view(VX::ClassModeLive, info(3), nullptr);
        CoursewareInfo update = info(3);
        update.file_name = QStringLiteral("renamed.docx");
        update.converted_file_url = QStringLiteral("http://h/converted.pdf");
        // The first converted address on a record that had none calls OnCWConverted(); the name is
        // taken over in the same step.
        view.UpdateMetaData(update);
        QCOMPARE(view.fileName(), QStringLiteral("renamed.docx"));
        QCOMPARE(view.converted, QStringList{QStringLiteral("http://h/converted.pdf")});
        // Once converted, a later record does not convert again.
        update.converted_file_url = QStringLiteral("http://h/other.pdf");
        view.UpdateMetaData(update);
        QCOMPARE(view.converted.size(), 1);
        // The record still takes the new address, though the hook stays silent.
        QCOMPARE(view.coursewareInfo().converted_file_url, QStringLiteral("http://h/other.pdf"));
    }

    void metaCommand()
    {
        CoursewareInfo record = info(4, QStringLiteral("http://h/a.pptx"), 7);
        record.flags = 2;
        record.uid = 4000000000u;
        record.net_path = QStringLiteral("/d/a.pptx");
        record.converted_file_url = QStringLiteral("http://h/c");
        record.zip_file_url = QStringLiteral("http://h/p.zip");
        record.operable = true;
        record.bookmark_vec = {{3, QStringLiteral("intro")}};
        const CoursewareBaseWidget view(VX::ClassModeLive, record, nullptr);
        const VX::CWMetaSyncCmd meta = view.buildMetaCommand();
        QCOMPARE(meta.type, 4);
        QCOMPARE(meta.ver, 1);
        QCOMPARE(meta.to_uid, 0u);
        QCOMPARE(meta.cw_id, 21);
        QCOMPARE(meta.cw_zorder, 7);
        QCOMPARE(meta.cw_type, 4);
        QCOMPARE(meta.cw_flags, 2);
        QCOMPARE(meta.uid, 4000000000u);
        QCOMPARE(meta.cw_name, QStringLiteral("deck.pptx"));
        QCOMPARE(meta.cw_netpath, QStringLiteral("/d/a.pptx"));
        QCOMPARE(meta.cw_ori_url, QStringLiteral("http://h/a.pptx"));
        QCOMPARE(meta.cw_conv_url, QStringLiteral("http://h/c"));
        // Only the slide deck adds its package.
        QVERIFY(meta.cw_package_url.isEmpty());
        QCOMPARE(meta.bookmark.size(), 1);
        QCOMPARE(meta.bookmark.first().desc, QStringLiteral("intro"));
    }

    void stateDepth()
    {
        CoursewareBaseWidget view(VX::ClassModeLive, info(2, QString(), 1), nullptr);
        // One record is used for both ways in: applyStateZOrder() directly with 8, then
        // HandleSyncCmd() with 9, so each step is seen to change the depth.
        auto state = std::make_shared<VX::CWStateSyncCmd>();
        state->cw_zorder = 8;
        view.applyStateZOrder(state);
        QCOMPARE(view.zOrder(), quint16(8));
        state->cw_zorder = 9;
        view.HandleSyncCmd(state);
        QCOMPARE(view.zOrder(), quint16(9));
        // Other records carry no depth.
        view.HandleSyncCmd(std::make_shared<VX::ChatEvent>());
        view.applyStateZOrder(nullptr);
        QCOMPARE(view.zOrder(), quint16(9));
    }

    // Board events wait for a paged board's page count, in arrival order, and are applied
    // once; a stored list replaces what waited.
    void pendingBoardEvents_data()
    {
        // Each step is a word with ids: live sends one event, stored sends a list as room state,
        // and ready gives the board its pages. result lists the ids in the order applied, waiting
        // the number left in the queue.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("result");
        QTest::addColumn<int>("waiting");
        QTest::newRow("live events wait") << QStringList{"live 1", "live 2", "ready"} << QList<int>{1, 2} << 0;
        QTest::newRow("stored list replaces the queue")
            << QStringList{"live 1", "live 2", "stored 3 4", "ready"} << QList<int>{3, 4} << 0;
        QTest::newRow("live after stored") << QStringList{"stored 3", "live 4", "ready"} << QList<int>{3, 4} << 0;
        // With the board ready nothing waits, so the stored list is applied on top of live 1
        // instead of replacing it.
        QTest::newRow("ready first") << QStringList{"ready", "live 1", "stored 2 3", "live 4"}
                                     << QList<int>{1, 2, 3, 4} << 0;
        QTest::newRow("ready twice applies once") << QStringList{"live 1", "ready", "ready"} << QList<int>{1} << 0;
        // Stored 2 throws out live 1, then live 3 queues behind it: two are left and none is
        // applied.
        QTest::newRow("never ready") << QStringList{"live 1", "stored 2", "live 3"} << QList<int>() << 2;
    }

    void pendingBoardEvents()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, result);
        QFETCH(int, waiting);
        // Held by pointer so that the test can destroy it before the last check; the destructor is
        // what warns of events still waiting.
        auto view = std::make_unique<LayeredView>(VX::ClassModeLive, info(2));
        view->resize(320, 180);
        QList<std::shared_ptr<VX::BoardSyncEvent>> live;
        QList<std::shared_ptr<VX::BoardSyncEvent>> stored;
        for (const QString& step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            if (words.first() == QLatin1String("ready")) {
                // A page count makes the board ready and releases the queue; 0 is the success
                // result.
                QCOMPARE(view->layer->setPageCount(3), 0);
            } else if (words.first() == QLatin1String("live")) {
                live << boardEvent(qint16(words.at(1).toInt()));
                view->handleBoardSyncCommand(live.last());
            } else {
                QVector<std::shared_ptr<VX::BaseCmd>> list;
                for (const QString& id : words.mid(1)) {
                    stored << boardEvent(qint16(id.toInt()));
                    list << stored.last();
                }
                // The return value tells whether the list was applied at once, which is the case
                // just when the board is ready.
                QCOMPARE(view->handleStateCommand(list), view->layer->isReady());
            }
        }
        QCOMPARE(applied(), result);
        QCOMPARE(view->pendingBoardCommandCount(), waiting);
        // Events applied on arrival carry the arrival flag; queued and stored ones do not.
        for (const auto& event : stored)
            QVERIFY(!event->is_live);
        // -1 when no step is ready. A live event should carry the flag only if it came after: in
        // ready, live 1, stored 2 3, live 4 both live events do, in live 1, live 2, ready neither
        // does. The counter l runs over live steps only.
        const int readyAt = int(steps.indexOf(QStringLiteral("ready")));
        for (int i = 0, l = 0; i < steps.size(); ++i) {
            if (steps.at(i).startsWith(QLatin1String("live")))
                QCOMPARE(live.at(l++)->is_live, readyAt >= 0 && i > readyAt);
        }
        view.reset();
        QCOMPARE(LogCapture::count(QStringLiteral("deck.pptx: pending board sync event not processed!!")),
                 waiting ? 1 : 0);
    }

    void boardEventsWithoutBoard()
    {
        {
            // Without a board events are queued as well. The stored list replaces the two live
            // ones, which leaves 1, and the end of the block destroys the view and so triggers the
            // warning.
            CoursewareBaseWidget view(VX::ClassModeLive, info(1), nullptr);
            view.handleBoardSyncCommand(boardEvent(1));
            view.handleBoardSyncCommand(boardEvent(2));
            QVERIFY(!view.handleStateCommand({boardEvent(3)}));
            QCOMPARE(view.pendingBoardCommandCount(), 1);
        }
        QCOMPARE(LogCapture::count(QStringLiteral("deck.pptx: pending board sync event not processed!!")), 1);
        QCOMPARE(LogCapture::levelOf(QStringLiteral("pending board sync event not processed")),
                 int(VX::LOG_LEVEL_WARNING));
        LogCapture::clear();
        { CoursewareBaseWidget idle(VX::ClassModeLive, info(1), nullptr); }
        QCOMPARE(LogCapture::count(QStringLiteral("pending board sync event")), 0);
    }

    void withoutBoard_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("pictures");
        // Kinds 0 to 4 and 8 take pictures; 5, 6 and 7 do not.
        for (int type = 0; type <= 8; ++type)
            QTest::newRow(qPrintable(QStringLiteral("kind %1").arg(type))) << type << (type < 5 || type == 8);
    }

    void withoutBoard()
    {
        QFETCH(int, type);
        QFETCH(bool, pictures);
        CoursewareBaseWidget view(VX::ClassModeLive, info(type), nullptr);
        QCOMPARE(view.canAddPicture(), pictures);
        QVERIFY(!view.boardView());
        // -1 is the answer without a board, also for kinds that allow pictures. The setters below
        // still have to change the record, as there is no board to pass the flags to.
        QCOMPARE(view.addPicture(QStringLiteral("/tmp/x.png")), -1);
        view.DoReplayPause(true);
        QCOMPARE(LogCapture::count(QStringLiteral("break on this line")), 1);
        view.setOperable(true);
        view.setPenOperable(true);
        QVERIFY(view.coursewareInfo().operable && view.coursewareInfo().pen_operable);
        view.setCanvasSize(QSize(320, 180));
        QCOMPARE(view.geometry(), QRect(0, 0, 320, 180));
    }

    void boardFollowsTheView()
    {
        // Only operable is set, so the board must keep the two flags apart: it starts operable but
        // not pen-operable, and the calls below turn both round.
        CoursewareInfo record = info(2);
        record.operable = true;
        LayeredView view(VX::ClassModeLive, record);
        QVERIFY(view.layer->isOperable());
        QVERIFY(!view.layer->isPenOperable());
        view.setPenOperable(true);
        view.setOperable(false);
        QVERIFY(view.layer->isPenOperable() && !view.layer->isOperable());
        view.show();
        // Board, download panel and view all get the canvas size. Without pages the scene is one
        // canvas large; with 4 pages it is 4 * 180 = 720 high at the smaller size.
        view.setCanvasSize(QSize(640, 360));
        QCOMPARE(view.layer->geometry(), QRect(0, 0, 640, 360));
        QCOMPARE(view.layer->boardScene()->sceneRect(), QRectF(0, 0, 640, 360));
        QCOMPARE(view.downloadStatusView()->geometry(), QRect(0, 0, 640, 360));
        // Once paged, a new canvas size keeps every page of the scene.
        QCOMPARE(view.layer->setPageCount(4), 0);
        view.setCanvasSize(QSize(320, 180));
        QCOMPARE(view.layer->geometry(), QRect(0, 0, 320, 180));
        QCOMPARE(view.layer->boardScene()->sceneRect(), QRectF(0, 0, 320, 4 * 180));
    }

    // Audio and video opened in class go on the view's board; without a board, or from anything
    // but a web address, nothing is placed.
    void mediaGoesOnTheBoard()
    {
        // The id range sits in a process-wide object, so it is set before any media is placed and
        // reset when the board part is done.
        VX::BoardGlobalData::getInstance()->setIdRange(500, 600);
        LayeredView view(VX::ClassModeLive, info(2));
        view.resize(640, 360);
        view.setCanvasSize(QSize(640, 360));
        QGraphicsItem* layer = view.layer->boardScene()->multimediaLayer();
        QVERIFY(layer);
        // Kind 1 makes an audio object and 2 a video. The local path in the second call is refused
        // with one log line, so two of the three calls leave an item.
        view.addMediaObject(1, QStringLiteral("https://cdn.example/song.mp3"), QStringLiteral("song.mp3"));
        view.addMediaObject(2, QStringLiteral("/home/user/clip.mp4"), QStringLiteral("clip.mp4"));
        view.addMediaObject(2, QStringLiteral("https://cdn.example/clip.mp4"), QStringLiteral("clip.mp4"));
        const QList<QGraphicsItem*> placed = layer->childItems();
        QCOMPARE(placed.size(), 2);
        auto* audio = qobject_cast<VX::BoardAudioMediaObject*>(placed.at(0)->toGraphicsObject());
        auto* video = qobject_cast<VX::BoardVideoMediaObject*>(placed.at(1)->toGraphicsObject());
        QVERIFY(audio && video);
        QCOMPARE(audio->name(), QStringLiteral("song.mp3"));
        QCOMPARE(video->getPath(), QStringLiteral("https://cdn.example/clip.mp4"));
        QCOMPARE(LogCapture::count(QStringLiteral("media not added, refused path")), 1);
        VX::BoardGlobalData::getInstance()->reset();

        CoursewareBaseWidget bare(VX::ClassModeLive, info(1), nullptr);
        bare.addMediaObject(1, QStringLiteral("https://cdn.example/song.mp3"), QStringLiteral("song.mp3"));
        QCOMPARE(LogCapture::count(QStringLiteral("media not added, the courseware has no board")), 1);
    }

    // Pointer actions come in logical canvas units and reach the board in pixels.
    void penMapping()
    {
        // The seam has to exist before the view builds its board, since standIn() below expects
        // the writing layer to be a recording one.
        BoardTest::FullSeam seam;
        VX::setCanvasPixelSize(1600, 900);
        LayeredView view(VX::ClassModeLive, info(2));
        view.setCanvasSize(QSize(1600, 900));
        QCOMPARE(view.layer->setPageCount(1), 0);
        auto* writing = BoardTest::standIn(view.layer->boardScene()->writingLayer());
        QVERIFY(writing);
        // Each coordinate is scaled by 1600 / 19200 or 900 / 10800, both 1/12: (1920, 1080)
        // becomes (160, 90) and (3840, 2160) becomes (320, 180). The first point is the start of
        // the line, the second its end.
        VX::PenEvent move(VX::PenEvent::PenMove, QPointF(1920, 1080), QPointF(3840, 2160));
        QCoreApplication::sendEvent(&view, &move);
        VX::PenEvent hover(VX::PenEvent::PenHover, QPointF(19200, 10800), QPointF(9600, 5400));
        QCoreApplication::sendEvent(&view, &hover);
        VX::PenEvent down(VX::PenEvent::PenDown, QPointF(), QPointF());
        QCoreApplication::sendEvent(&view, &down);
        QCOMPARE(writing->penActions, (QList<int>{VX::PenEvent::PenMove, VX::PenEvent::PenHover, VX::PenEvent::PenDown}));
        QCOMPARE(writing->penLines.at(0), QLineF(160, 90, 320, 180));
        QCOMPARE(writing->penLines.at(1), QLineF(1600, 900, 800, 450));
        QCOMPARE(writing->penLines.at(2), QLineF());

        // No board: nothing to write on, and nothing breaks.
        CoursewareBaseWidget bare(VX::ClassModeLive, info(2), nullptr);
        QCoreApplication::sendEvent(&bare, &move);
    }

    void toolbarFades_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("live") << int(VX::ClassModeLive);
        QTest::newRow("replay") << int(VX::ClassModeReplay);
    }

    void toolbarFades()
    {
        QFETCH(int, mode);
        RecordingView view(static_cast<VX::ClassMode>(mode), info(5), nullptr);
        view.setGeometry(100, 100, 400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* bar = new QWidget(&view);
        bar->resize(200, 40);
        bar->show();
        // Both intervals are shortened before setToolbar() sets the timers to work; the check of
        // 20 below shows that it does not put another interval back.
        view.toolbarHideTimer()->setInterval(20);
        view.mouseDetectTimer()->setInterval(10);
        view.setToolbar(bar);
        QCOMPARE(view.toolbar(), bar);
        if (mode == VX::ClassModeReplay) {
            QVERIFY(bar->isHidden());
            QTest::qWait(80);
            QVERIFY(!view.toolbarHideTimer()->isActive() && !view.mouseDetectTimer()->isActive());
            return;
        }
        QCOMPARE(view.toolbarHideTimer()->interval(), 20);
        QVERIFY(!bar->isHidden());
        QTRY_VERIFY(bar->isHidden());
        // Once the bar is hidden the second timer watches the cursor, which is what brings the bar
        // back.
        QVERIFY(view.mouseDetectTimer()->isActive());
        // Placed centred, 10 pixels above the bottom.
        view.resize(420, 300);
        // (420 - 200) / 2 = 110 from the left and 300 - 40 - 10 = 250 from the top.
        QCOMPARE(bar->geometry(), QRect(110, 250, 200, 40));
        // y is 245, 5 pixels above the bar, and x is 10, left of it: the strip along the bottom
        // brings the bar back, not just the bar's own area.
        QCursor::setPos(view.mapToGlobal(QPoint(10, 300 - 40 - 15)));
        QTRY_VERIFY(!bar->isHidden());
        QCursor::setPos(view.mapToGlobal(QPoint(10, 100)));
        QTRY_VERIFY(bar->isHidden());
        // Not while the download panel covers the view.
        view.downloadStatusView()->show();
        QCursor::setPos(view.mapToGlobal(QPoint(10, 290)));
        // Six polls of 10 ms with the cursor in the strip must not show the bar. Once the panel is
        // hidden a later poll does, without a move of the mouse.
        QTest::qWait(60);
        QVERIFY(bar->isHidden());
        view.downloadStatusView()->hide();
        QTRY_VERIFY(!bar->isHidden());
    }

    void backgroundAndForeground_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("pauses");
        QTest::newRow("live") << int(VX::ClassModeLive) << 1;
        QTest::newRow("replay") << int(VX::ClassModeReplay) << 0;
    }

    void backgroundAndForeground()
    {
        QFETCH(int, mode);
        QFETCH(int, pauses);
        class PauseCounter : public LayeredView {
        public:
            using LayeredView::LayeredView;
            int pauses = 0;
            void Pause() override { ++pauses; }
        } view(static_cast<VX::ClassMode>(mode), info(6));
        view.OnBringToBackground();
        QCOMPARE(view.pauses, pauses);

        // In front, the board's snapshots go to the open class window, once each.
        emit view.layer->snapshotToBeUploaded(4, QStringLiteral("early.png"));
        WindowStandIn window;
        VX::registerClassroomWindow(&window, &window);
        // The second call must not connect the signal again, or shot.png would be uploaded twice.
        // Snapshot 4 came before the view was in front and is not uploaded.
        view.OnBringToForeground();
        view.OnBringToForeground();
        emit view.layer->snapshotToBeUploaded(5, QStringLiteral("shot.png"));
        QCOMPARE(window.uploads, QStringList{QStringLiteral("5 21 shot.png")});
        VX::unregisterClassroomWindow(&window);
        // With the window gone the signal must pass without effect rather than reach the old
        // pointer.
        emit view.layer->snapshotToBeUploaded(6, QStringLiteral("late.png"));
        QCOMPARE(window.uploads.size(), 1);
    }

    // A direct download is saved under the one cache name of downloaded files: two files
    // of one name from two addresses stay apart, and only web addresses are fetched.
    void directDownload_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("plain") << "/course-a/a.pdf" << true;
        QTest::newRow("same name elsewhere") << "/course-b/a.pdf" << true;
        // Decoded, %2F is a slash and the name becomes ../../a.pdf. The checks of folder and file
        // name below must hold for this row as well.
        QTest::newRow("escaping name") << "/x/..%2F..%2Fa.pdf" << true;
        QTest::newRow("no file name") << "/course-a/" << false;
        QTest::newRow("not on the web") << "file:///etc/passwd" << false;
    }

    void directDownload()
    {
        QFETCH(QString, path);
        QFETCH(bool, fetched);
        const QString url = path.startsWith(QLatin1String("file:")) ? path : m_server.url(path);
        VX::Test::HttpScript script;
        script.body = path.toUtf8();
        // The reply is registered under the encoded path, because %2F has to stay as it is to
        // match the request. The body is the path itself, so the saved file tells which address it
        // came from.
        m_server.setReply(QUrl(url).path(QUrl::FullyEncoded).toUtf8(), script);
        m_server.clearRequests();

        RecordingView view(VX::ClassModeLive, info(2), nullptr);
        view.resize(200, 100);
        view.DownloadFile(url);
        QVERIFY(!view.downloadStatusView()->isHidden());
        if (!fetched) {
            // There is no event to wait for when nothing is sent, so a fixed wait gives a stray
            // request time to arrive.
            QTest::qWait(100);
            QCOMPARE(m_server.requestCount(), 0);
            // The refusal ends in the panel's failed state, with the retry button on show.
            // isHidden() works although the view was never shown, where isVisible() would be
            // false.
            QVERIFY(!view.downloadStatusView()->findChild<QPushButton*>(QStringLiteral("DownloadViewRetryBtn"))->isHidden());
            QVERIFY(view.opened.isEmpty());
            return;
        }
        QTRY_COMPARE(view.opened.size(), 1);
        const QString saved = view.opened.first();
        QCOMPARE(QFileInfo(saved).absolutePath() + QLatin1Char('/'), QDir(VX::UserConfig::GetInstance()->GetCoursewareDir()).absolutePath() + QLatin1Char('/'));
        QCOMPARE(QFileInfo(saved).fileName(), VX::UserConfig::CacheFileName(QUrl(url)));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), path.toUtf8());
        QVERIFY(view.downloadStatusView()->isHidden());
    }

    void downloadFailsAndRetries()
    {
        m_server.setReply("/missing.pdf", VX::Test::HttpScript::text(404, "no"));
        RecordingView view(VX::ClassModeLive, info(2), nullptr);
        view.DownloadFile(m_server.url(QStringLiteral("/missing.pdf")));
        auto* retry = view.downloadStatusView()->findChild<QPushButton*>(QStringLiteral("DownloadViewRetryBtn"));
        QTRY_VERIFY(!retry->isHidden());
        QVERIFY(view.opened.isEmpty());
        VX::Test::HttpScript script;
        script.body = "now here";
        // Replaces the 404, so the retry of the same address succeeds.
        m_server.setReply("/missing.pdf", script);
        // Sends the panel's own signal in place of a click. No address is passed, so the view must
        // have kept the one it was downloading.
        emit view.downloadStatusView()->signal_retryClicked();
        QTRY_COMPARE(view.opened.size(), 1);
    }

    void noUserNoDownload()
    {
        VX::UserConfig::DestroyInstance();
        RecordingView view(VX::ClassModeLive, info(2), nullptr);
        m_server.clearRequests();
        view.DownloadFile(m_server.url(QStringLiteral("/a.pdf")));
        QTest::qWait(50);
        // The user is created again before the checks: a failed check leaves the function at once
        // and would leave the later tests without a user.
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("courseware-user")));
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        QVERIFY(view.downloadStatusView()->isHidden());
        QCOMPARE(m_server.requestCount(), 0);
        QCOMPARE(LogCapture::count(QStringLiteral("file_url=http")), 1);
    }

    // The cache fills the view: the download panel while it fetches, the file after.
    void cacheFillsTheView()
    {
        VX::Test::HttpScript script;
        script.body = "pdf bytes";
        m_server.setReply("/cached/doc.pdf", script);
        CoursewareInfo record = info(2, m_server.url(QStringLiteral("/cached/doc.pdf")));
        record.net_path = QStringLiteral("/my/doc.pdf");
        RecordingView view(VX::ClassModeLive, record, nullptr);
        // Downloads are off at first, so startCache() finds no file and reports a miss without
        // fetching. After allowDownloads(), reloadCache() fetches it and does not count a second
        // miss.
        view.startCache();
        QCOMPARE(view.misses, 1);
        view.allowDownloads();
        view.reloadCache();
        QVERIFY(!view.downloadStatusView()->isHidden());
        QTRY_COMPARE(view.opened.size(), 1);
        QCOMPARE(view.opened.first(), view.cacheSolver()->cacheInfo().cachePath());
        QVERIFY(view.downloadStatusView()->isHidden());
        QCOMPARE(view.misses, 1);
    }

    void convertingPanel()
    {
        RecordingView view(VX::ClassModeLive, info(3), nullptr);
        view.resize(300, 200);
        view.show();
        view.waitForConversion();
        VX::ConvertingPanel* panel = view.convertingPanel();
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->size(), QSize(300, 200));
        view.resize(400, 250);
        QCOMPARE(panel->size(), QSize(400, 250));
        // News of the conversion both hides the panel and stores the address in the record.
        view.OnCWConverted(QStringLiteral("http://h/c.pdf"));
        QVERIFY(!panel->isVisible());
        QCOMPARE(view.coursewareInfo().converted_file_url, QStringLiteral("http://h/c.pdf"));
    }

    // The teacher's view learns of the conversion of its own file: the URLs go into its
    // record and to the room in its meta record; another file's news changes nothing.
    void conversionReachesTheRoom()
    {
        ModelTest::Classroom room;
        QVERIFY(room.enter(kLocal, OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(room.join(kPeer, OrvixSdk::IDENTITY_STUDENT));
        const auto fileRecord = [](int status) {
            return QJsonDocument(QJsonObject{{"code", 0},
                                             {"file", QJsonObject{{"filepath", "/d/doc.docx"}, {"trans_status", status}}}})
                .toJson(QJsonDocument::Compact);
        };
        // The reply is in place before waitForConversion(), which asks for the file's state.
        // Status 1 stands for still converting, so the view goes on to listen for notices.
        m_server.setReply("/netdisk/file", VX::Test::HttpScript::text(200, fileRecord(1)));
        m_server.clearRequests();
        CoursewareInfo record = info(3);
        record.net_path = QStringLiteral("/d/doc.docx");
        RecordingView view(VX::ClassModeLive, record, nullptr);
        view.resize(300, 200);
        view.show();
        view.waitForConversion();
        QVERIFY(view.convertingPanel()->isVisible());
        QTRY_VERIFY(!m_server.requests().isEmpty());
        QCOMPARE(m_server.requests().last().path, QByteArray("/netdisk/file"));
        // Drops what the peer has received so far, so the count of 1 further down covers the
        // notice alone.
        room.driver().member(kPeer)->clear();

        const auto notice = [](const char* path, int status) {
            const QJsonObject body{{"filepath", path}, {"trans_status", status}, {"trans_url", "http://h/doc.pdf"},
                                   {"trans_zip_url", "http://h/doc.zip"}};
            // Hands the notice straight to the dispatcher as if the socket had received it; no
            // connection is needed.
            VX::WebSocketJobDispatcher::instance()->dispatch(119, QString::fromUtf8(QJsonDocument(body).toJson()));
        };
        // The record said "converting": from now on the notices tell.
        QTRY_VERIFY(view.fileStatusListener()->findChild<VX::FileSystemNotifier*>());
        // Sent only once the notifier exists; earlier, the view would not hear it and the check of
        // no effect would pass for the wrong reason.
        notice("/d/other.docx", 2);
        ModelTest::settle();
        QVERIFY(view.converted.isEmpty());
        QVERIFY(room.driver().member(kPeer)->received(OrvixSdk::RoomEventKind::KVOp).isEmpty());

        notice("/d/doc.docx", 2);
        // No waiting here: the dispatch reaches the view within the call. Only the write to the
        // room needs settle().
        QCOMPARE(view.converted, QStringList{QStringLiteral("http://h/doc.pdf")});
        QCOMPARE(view.coursewareInfo().zip_file_url, QStringLiteral("http://h/doc.zip"));
        QVERIFY(!view.convertingPanel()->isVisible());
        ModelTest::settle();
        const QList<OrvixSdk::RoomEvent> written = room.driver().member(kPeer)->received(OrvixSdk::RoomEventKind::KVOp);
        QCOMPARE(written.size(), 1);
        // The meta record's key is 0x01000000 plus the courseware id, 21 or 0x15.
        QCOMPARE(written.first().b, 0x01000015u);
        const QJsonObject meta =
            QJsonDocument::fromJson(QByteArray::fromStdString(written.first().bytes)).object().value("data").toObject();
        QCOMPARE(meta.value("cw_conv_url").toString(), QStringLiteral("http://h/doc.pdf"));
        QCOMPARE(meta.value("cw_netpath").toString(), QStringLiteral("/d/doc.docx"));

        // A failure of the same file turns the panel to its failed state.
        view.waitForConversion();
        notice("/d/doc.docx", 3);
        QCOMPARE(view.convertingPanel()->state(), 2);
    }

    void removeSyncState()
    {
        ModelTest::Classroom room;
        QVERIFY(room.enter(kLocal, OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(room.join(kPeer, OrvixSdk::IDENTITY_ASSISTANT));
        // Keys 21 and 0x01000015 belong to this view, the plain id and its meta record; 22 and
        // 0x01000016 are the same pair for a neighbour.
        for (uint key : {21u, 0x01000015u, 22u, 0x01000016u})
            QCOMPARE(room.driver().kvSet(kPeer, key, "x"), 0);

        LayeredView view(VX::ClassModeLive, info(1));
        view.removeSyncState();
        ModelTest::settle();
        std::map<uint32_t, std::string> left;
        // Read from the peer's copy after settle(), so the removal has gone through the room and
        // not just the local side. The neighbour's two keys must be left.
        QCOMPARE(room.driver().member(kPeer)->transport().kvGetAll(&left), 0);
        QCOMPARE(left.size(), size_t(2));
        QVERIFY(left.count(22) && left.count(0x01000016u));
    }
};

VX_TEST_MAIN(TestCoursewareBaseWidget)
#include "tst_coursewarebasewidget.moc"
