#include "logcapture.h"
#include "orvixdriver.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QSignalSpy>

#include <memory>

using VX::CoursewareBaseWidget;
using VX::CoursewareInfo;
using VX::Test::LogCapture;

namespace {

class RecordingView : public CoursewareBaseWidget {
public:
    using CoursewareBaseWidget::CoursewareBaseWidget;
    int syncs = 0;
    QStringList converted;
    void Sync() override { ++syncs; }
    void OnCWConverted(const QString& url) override
    {
        converted << url;
        CoursewareBaseWidget::OnCWConverted(url);
    }
};

CoursewareInfo info(int type, const QString& originalUrl = QString(), quint16 zorder = 0)
{
    CoursewareInfo i;
    i.id = 21;
    i.type = type;
    i.zorder = zorder;
    i.file_name = QStringLiteral("deck.pptx");
    i.original_file_url = originalUrl;
    return i;
}

std::shared_ptr<VX::BaseCmd> boardEvent(qint16 objectId)
{
    auto event = std::make_shared<VX::BoardSyncEvent>();
    event->object_id = objectId;
    return event;
}

} // namespace

class TestCoursewareBaseWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
    }

    void cleanupTestCase()
    {
        VX::ZoneFrameWrapper::getInstance()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
        VX::setLogSink(nullptr);
    }

    void init() { LogCapture::clear(); }

    void zipPackage_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("package");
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
    }

    void bringToFront_data()
    {
        QTest::addColumn<int>("counter");
        QTest::addColumn<int>("zorder");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("syncs");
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

        // A mouse press does the same.
        VX::setCurrentZOrder(quint16(counter));
        RecordingView pressed(VX::ClassModeLive, info(2, QString(), quint16(zorder)), nullptr);
        QTest::mouseClick(&pressed, Qt::LeftButton);
        QCOMPARE(int(pressed.zOrder()), after);
        QCOMPARE(pressed.syncs, syncs);
    }

    void metaData()
    {
        RecordingView view(VX::ClassModeLive, info(3), nullptr);
        CoursewareInfo update = info(3);
        update.file_name = QStringLiteral("renamed.docx");
        update.converted_file_url = QStringLiteral("http://h/converted.pdf");
        view.UpdateMetaData(update);
        QCOMPARE(view.fileName(), QStringLiteral("renamed.docx"));
        QCOMPARE(view.converted, QStringList{QStringLiteral("http://h/converted.pdf")});
        // Once converted, a later record does not convert again.
        update.converted_file_url = QStringLiteral("http://h/other.pdf");
        view.UpdateMetaData(update);
        QCOMPARE(view.converted.size(), 1);
        QCOMPARE(view.coursewareInfo().converted_file_url, QStringLiteral("http://h/other.pdf"));
    }

    void stateDepth()
    {
        CoursewareBaseWidget view(VX::ClassModeLive, info(2, QString(), 1), nullptr);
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

    void boardEventsWait()
    {
        {
            CoursewareBaseWidget view(VX::ClassModeLive, info(1), nullptr);
            view.handleBoardSyncCommand(boardEvent(1));
            view.handleBoardSyncCommand(boardEvent(2));
            QVERIFY(!view.handleStateCommand({boardEvent(3)}));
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
        QCOMPARE(view.addPicture(QStringLiteral("/tmp/x.png")), -1);
        view.DoReplayPause(true);
        QCOMPARE(LogCapture::count(QStringLiteral("break on this line")), 1);
        view.setOperable(true);
        view.setPenOperable(true);
        QVERIFY(view.coursewareInfo().operable && view.coursewareInfo().pen_operable);
        view.setCanvasSize(QSize(320, 180));
        QCOMPARE(view.geometry(), QRect(0, 0, 320, 180));
    }

    void backgroundPausesLiveViews_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("pauses");
        QTest::newRow("live") << int(VX::ClassModeLive) << 1;
        QTest::newRow("replay") << int(VX::ClassModeReplay) << 0;
    }

    void backgroundPausesLiveViews()
    {
        QFETCH(int, mode);
        QFETCH(int, pauses);
        class PauseCounter : public CoursewareBaseWidget {
        public:
            using CoursewareBaseWidget::CoursewareBaseWidget;
            int pauses = 0;
            void Pause() override { ++pauses; }
        } view(static_cast<VX::ClassMode>(mode), info(6), nullptr);
        view.OnBringToBackground();
        QCOMPARE(view.pauses, pauses);
    }

    void removeSyncState()
    {
        QVERIFY(VX::ZoneFrameWrapper::getInstance()->Init());
        VX::Test::OrvixDriver driver(515);
        QCOMPARE(driver.join(2, OrvixSdk::IDENTITY_ASSISTANT), 0);
        OrvixSdk::RoomParam param;
        param.uid = 1;
        param.room_id = 515;
        QCOMPARE(VX::ZoneFrameWrapper::getInstance()->EnterRoom(param), 0);
        for (uint key : {21u, 0x01000015u, 22u, 0x01000016u})
            QCOMPARE(driver.kvSet(2, key, "x"), 0);

        CoursewareBaseWidget view(VX::ClassModeLive, info(1), nullptr);
        view.removeSyncState();
        std::map<uint32_t, std::string> left;
        QCOMPARE(driver.member(2)->transport().kvGetAll(&left), 0);
        QCOMPARE(left.size(), size_t(2));
        QVERIFY(left.count(22) && left.count(0x01000016u));
        VX::ZoneFrameWrapper::getInstance()->LeaveRoom();
    }
};

VX_TEST_MAIN(TestCoursewareBaseWidget)
#include "tst_coursewarebasewidget.moc"
