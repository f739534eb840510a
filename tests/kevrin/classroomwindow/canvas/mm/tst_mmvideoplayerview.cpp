/*
 * Drives a video view in a two-member classroom with a scripted player in place of a real one, and
 * checks both sides of it: the calls the view makes on the player, and the sync records that reach
 * the other member. Input comes as player signals (state, position, start), as received records,
 * or as mask signals and direct calls on the view. Setup leaves records and calls behind, so tests
 * drain or clear both before the step they measure. Role matters throughout: the teacher's view
 * publishes, while a member's view applies what it receives and stays silent. The last test swaps
 * in the real player on generated media files.
 */
#include "logcapture.h"
#include "modeltestsupport.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/canvas/mm/mmplayer.h"
#include "kevrin/classroomwindow/canvas/mm/mmvideoplayerqtavview.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmmasklayer.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmtoolbarview.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/settings/userconfig.h"

#include <QDataStream>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using VX::MMMaskLayer;
using VX::MMPlayer;
using VX::MMVideoPlayerQtAVView;
using VX::Test::LogCapture;

namespace {

// kLocal is the user whose view is under test; kPeer is the member whose received records
// written() reads. kMedia is both the courseware id and the key those records are looked up by.
constexpr uint kLocal = 100;
constexpr uint kPeer = 200;
constexpr quint16 kMedia = 41;

// Plays nothing: the test moves it and reads what the view asked of it.
class FakePlayer : public MMPlayer {
public:
    // Ordered log of requests. Tests compare it whole, so an extra or reordered call fails as
    // surely as a missing one.
    QStringList calls;
    QString source;
    // Milliseconds; 120000 is what lateJoiner() expects to see on the toolbar as /00:02:00.
    qint64 length = 120000;

    QWidget* videoWidget() override
    {
        // Created on first request and then reused, so madeWithMaskAndPicture() can compare the
        // pointer with the view's content widget.
        if (!m_widget)
            m_widget = new QWidget;
        return m_widget;
    }
    void play(const QString& from) override
    {
        source = from;
        // Opening reports Playing at once but leaves the player not started until the test calls
        // start(). That gap is where a record has to wait as pending.
        m_started = false;
        calls << QStringLiteral("open");
        setState(Playing);
    }
    void play() override
    {
        calls << QStringLiteral("play");
        setState(Playing);
    }
    void pause(bool paused) override
    {
        // Resuming is logged even when already playing. Pausing a stopped player is dropped
        // without a log entry, while pausing a paused one is logged but emits no state change.
        if (!paused) {
            calls << QStringLiteral("resume");
            setState(Playing);
        } else if (m_state != Stopped) {
            calls << QStringLiteral("pause");
            setState(Paused);
        }
    }
    void stop() override
    {
        calls << QStringLiteral("stop");
        setState(Stopped);
    }
    // Emits no positionChanged, so the view learns of a new position only from a later tick().
    // Before the start the target is also held, and a later seek replaces it.
    void seek(qint64 ms) override
    {
        calls << QStringLiteral("seek %1").arg(ms);
        if (!m_started)
            m_pendingSeek = ms;
    }
    qint64 duration() const override { return length; }
    State state() const override { return m_state; }

    // Marks the player started before emitting, so a seek made by a handler of started() is logged
    // once as a plain seek. A seek made too early would show up as an additional "applied seek"
    // entry.
    void start()
    {
        m_started = true;
        // Zero is a valid target, so the empty slot is -1. The exchange clears it, and a second
        // start does not apply the same seek again.
        if (m_pendingSeek >= 0)
            calls << QStringLiteral("applied seek %1").arg(std::exchange(m_pendingSeek, -1));
        emit started();
    }
    void tick(qint64 ms) { emit positionChanged(ms); }
    // A repeated state emits nothing. The new state is stored before the signal because handlers
    // call back in: with the loop on, the view answers Stopped with play() from inside this emit,
    // which must then see a change to Playing.
    void setState(State state)
    {
        if (state == m_state)
            return;
        m_state = state;
        emit stateChanged(state);
    }

private:
    QWidget* m_widget = nullptr;
    State m_state = Stopped;
    bool m_started = false;
    qint64 m_pendingSeek = -1;
};

// Builds a record as if received. Flags add up: 1 play, 2 pause, 4 stop, 8 seek, 16 loop, so 9 is
// play and seek. The position is in milliseconds. The id and z-order match mediaInfo() and init().
std::shared_ptr<VX::MediaSyncCommand> record(int flag, int pos, bool necessary)
{
    auto cmd = std::make_shared<VX::MediaSyncCommand>();
    cmd->cw_id = kMedia;
    cmd->cw_zorder = 5;
    cmd->flag = flag;
    cmd->pos = pos;
    cmd->necessary = necessary;
    return cmd;
}

// Builds a mono 16-bit PCM WAV in memory. For 1500 ms that is 12000 samples, 24000 data bytes and
// a RIFF size of 24036, which leaves out the first 8 bytes of the 44-byte header.
QByteArray wavTone(int milliseconds)
{
    const int rate = 8000;
    // Multiplying before dividing keeps fractions of a second; the product fits an int up to
    // roughly 268 seconds.
    const int samples = rate * milliseconds / 1000;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default, while RIFF numbers are little-endian. The tags go
    // through writeRawData because it adds no length prefix.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    // A peak of 8000 stays well inside the qint16 range, so the sine never clips.
    for (int i = 0; i < samples; ++i)
        out << qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
    return data;
}

// Windows Media files made by GStreamer's own encoders and ASF muxer (gst-launch-1.0): two
// seconds of a test picture (WMV 8) with a tone (WMA 2), or the tone alone.
bool makeWindowsMedia(const QString& path, bool withVideo, QString* error)
{
    const QString launch = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (launch.isEmpty()) {
        *error = QStringLiteral("gst-launch-1.0 is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    // At the default 1024 samples per buffer, 86 buffers at 44100 Hz last about 1.997 s, just
    // short of two seconds. The 50 frames at 25 per second last exactly 2 s. realPlayerPlays()
    // expects whole seconds of 1 and 2 accordingly.
    QString pipeline = QStringLiteral("asfmux name=mux ! filesink location=\"%1\" "
                                      "audiotestsrc num-buffers=86 freq=440 ! audio/x-raw,rate=44100 ! "
                                      "audioconvert ! avenc_wmav2 ! mux. ")
                           .arg(path);
    if (withVideo)
        pipeline += QStringLiteral("videotestsrc num-buffers=50 ! video/x-raw,width=320,height=240,framerate=25/1 ! "
                                   "videoconvert ! avenc_wmv2 ! mux.");
    QProcess process;
    // The program is started without a shell, so the "!" separators arrive as they are.
    // splitCommand() keeps the quoted location together when the path contains spaces.
    process.start(launch, QStringList{QStringLiteral("-q")} + QProcess::splitCommand(pipeline));
    // The exit status is looked at only once the process has finished within a minute. QFileInfo
    // reports size 0 for a missing file, so the last test catches both no output and empty output.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0
        || QFileInfo(path).size() == 0) {
        *error = QStringLiteral("gst-launch-1.0 failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

} // namespace

// Each test or data row gets a fresh room and view; the model, locale and user configuration are
// shared by the whole run.
class TestMMVideoPlayerView : public QObject {
    Q_OBJECT

    std::unique_ptr<ModelTest::Classroom> m_room;
    std::unique_ptr<MMVideoPlayerQtAVView> m_view;
    // Set by makeView() alone and not deleted by the fixture. realPlayerPlays() builds its view
    // without it and must use m_view->player() instead.
    FakePlayer* m_player = nullptr;

    // One switch sets both operable flags; makeView() passes the teacher role here. Without a url
    // the view has no address to stream from.
    VX::CoursewareInfo mediaInfo(bool operable, const QString& url = QString())
    {
        VX::CoursewareInfo info;
        info.id = kMedia;
        info.zorder = 5;
        info.type = VX::CoursewareVideo;
        info.operable = operable;
        info.pen_operable = operable;
        info.file_name = QStringLiteral("clip.mp4");
        info.original_file_url = url;
        return info;
    }

    // The local user is always kLocal and the peer takes the opposite role. The peer joins only if
    // entering succeeded.
    bool enter(bool teacher)
    {
        m_room = std::make_unique<ModelTest::Classroom>();
        if (teacher)
            return m_room->enter(kLocal, OrvixSdk::IDENTITY_TEACHER) && m_room->join(kPeer, OrvixSdk::IDENTITY_STUDENT);
        return m_room->enter(kLocal, OrvixSdk::IDENTITY_STUDENT) && m_room->join(kPeer, OrvixSdk::IDENTITY_TEACHER);
    }

    void makeView(bool teacher, const QString& url = QString())
    {
        QVERIFY(enter(teacher));
        m_player = new FakePlayer;
        m_view = std::make_unique<MMVideoPlayerQtAVView>(VX::ClassModeLive, mediaInfo(teacher, url), nullptr, m_player);
        m_view->resize(640, 360);
        m_view->show();
        // The visibility and mask size checks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        // Throws away whatever was published during setup, so that later comparisons start from
        // nothing.
        written();
    }

    // A started, playing player.
    void makePlaying(bool teacher)
    {
        makeView(teacher);
        // The fake just stores the path, so no such file has to exist. Opening comes before
        // start(), as it does with a real player.
        m_view->OpenFileOnDownloadSucceed(QStringLiteral("/tmp/clip.mp4"));
        m_player->start();
        QVERIFY(m_view->isStarted());
        m_player->calls.clear();
        written();
    }

    // "flag pos necessary" of each record the peer saw under the media key.
    QStringList written()
    {
        // Taking the records removes them: a second call returns only newer ones, which is why
        // tests also call this just to discard. A seek to 30 s reads "9 30000 1"; a field absent
        // from the JSON reads as 0.
        QStringList records;
        for (const QJsonObject& data : m_room->takeKeyRecords(kPeer, kMedia)) {
            const QJsonObject detail = data.value(QStringLiteral("detail")).toObject();
            records << QStringLiteral("%1 %2 %3")
                           .arg(detail.value(QStringLiteral("flag")).toInt())
                           .arg(detail.value(QStringLiteral("pos")).toInt())
                           .arg(detail.value(QStringLiteral("necessary")).toBool() ? 1 : 0);
        }
        return records;
    }

private slots:
    void initTestCase()
    {
        // Installed first so that messages from the rest of the setup are captured as well.
        VX::setLogSink(LogCapture::sink);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("media-user")));
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        QVERIFY(ModelTest::startModel());
    }

    void cleanupTestCase()
    {
        // The model stops while the sink is still in place, so messages it logs on the way down
        // still have somewhere to go.
        ModelTest::stopModel();
        VX::setLogSink(nullptr);
    }

    void init()
    {
        // Log counts are compared exactly in places, so entries of the previous test must be gone.
        // The z-order 5 is the one mediaInfo() and record() carry.
        LogCapture::clear();
        VX::BoardViewManager::getInstance()->clear();
        VX::setCurrentZOrder(5);
    }

    void cleanup()
    {
        // The view goes first, while the room it was made in still exists.
        m_view.reset();
        m_room.reset();
    }

    void madeWithMaskAndPicture()
    {
        makeView(true);
        QCOMPARE(m_view->contentWidget(), m_player->videoWidget());
        QVERIFY(m_view->mask()->isVisible());
        QCOMPARE(m_view->mask()->size(), QSize(640, 360));
        QVERIFY(m_view->mask()->controlsEnabled());
        QCOMPARE(m_view->mask()->endTip()->text(), VX::Locale::GetInstance()->GetStringFromID("IDS_VIDEO_END_TIP"));
        QVERIFY(m_view->mask()->toolbar()->hasLoopButtons());
        // Holds although no source has been opened, so this is not a sign that media is running.
        QVERIFY(m_view->isPlaying());
        m_view->setOperable(false);
        QVERIFY(!m_view->mask()->controlsEnabled());
        // Nothing cached and no address: nothing plays.
        QVERIFY(m_player->source.isEmpty());

        MMVideoPlayerQtAVView replay(VX::ClassModeReplay, mediaInfo(true), nullptr, new FakePlayer);
        replay.show();
        // isHidden() tells that the mask itself is hidden; a false isVisible() could also come
        // from a parent not shown.
        QVERIFY(replay.mask()->isHidden());
    }

    // A received record against each state of the player.
    void flagAgainstPlayerState_data()
    {
        // States are 0 stopped, 1 playing and 2 paused. All rows send position 30000, but only the
        // rows with flag 9 expect a seek, so the position alone does not move the player here.
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("calls");
        QTest::addColumn<bool>("loop");
        QTest::newRow("play, stopped") << 0 << 1 << 1 << "play" << false;
        QTest::newRow("play, playing") << 1 << 1 << 1 << "" << false;
        QTest::newRow("play, paused") << 2 << 1 << 1 << "resume" << false;
        QTest::newRow("pause, playing") << 1 << 2 << 2 << "pause" << false;
        QTest::newRow("pause, paused") << 2 << 2 << 2 << "pause" << false;
        QTest::newRow("pause, stopped") << 0 << 2 << 0 << "" << false;
        QTest::newRow("stop, playing") << 1 << 4 << 0 << "stop" << false;
        QTest::newRow("play and seek, playing") << 1 << 9 << 1 << "seek 30000" << false;
        // Order matters: a stopped player is started first and sought afterwards.
        QTest::newRow("play and seek, stopped") << 0 << 9 << 1 << "play,seek 30000" << false;
        QTest::newRow("play in loop, playing") << 1 << 0x11 << 1 << "" << true;
        QTest::newRow("no known state") << 1 << 0 << 1 << "" << false;
    }
    void flagAgainstPlayerState()
    {
        QFETCH(int, state);
        QFETCH(int, flag);
        QFETCH(int, after);
        QFETCH(QString, calls);
        QFETCH(bool, loop);
        makePlaying(false);
        // The state is forced through the fake, so the view hears of it by signal. Calls it makes
        // in answer are cleared before the record under test arrives.
        m_player->setState(MMPlayer::State(state));
        m_player->calls.clear();
        m_view->HandleSyncCmd(record(flag, 30000, true));
        QCOMPARE(int(m_player->state()), after);
        QCOMPARE(m_player->calls.join(QLatin1Char(',')), calls);
        QCOMPARE(m_view->isLoop(), loop);
        QCOMPARE(m_view->mask()->toolbar()->loopButton()->isVisible(), loop);
        // The view keeps the received flag even when it caused no call, as with flag 0.
        QCOMPARE(m_view->currentCommand().flag, flag);
        // A member publishes nothing for what it applied.
        QCOMPARE(written(), QStringList());
    }

    // A late joiner applies the stored record once its player started: seek, and playing stays.
    void lateJoiner()
    {
        makeView(false);
        // Nothing is open yet, so the record is held, although it is not marked necessary.
        m_view->applyStateZOrder(record(1, 75000, false));
        QVERIFY(m_view->hasPendingSyncCmd());
        QVERIFY(m_player->calls.isEmpty());
        m_view->OpenFileOnDownloadSucceed(QStringLiteral("/tmp/clip.mp4"));
        m_player->start();
        QVERIFY(!m_view->hasPendingSyncCmd());
        // A plain "seek" with no "applied seek" proves that the view waited for started(). No play
        // or resume follows, because opening already set the player to Playing.
        QCOMPARE(m_player->calls, (QStringList{"open", "seek 75000"}));
        QCOMPARE(int(m_player->state()), int(MMPlayer::Playing));
        QCOMPARE(m_view->mask()->toolbar()->durationLabel()->text(), QStringLiteral("/00:02:00"));
        // After the start the stored record applies at once.
        m_view->applyStateZOrder(record(2, 80000, false));
        // The stored pause also moves the player to its position without the seek flag, whereas
        // the same flag through HandleSyncCmd() in flagAgainstPlayerState() only pauses.
        QCOMPARE(int(m_player->state()), int(MMPlayer::Paused));
        QCOMPARE(m_player->calls.last(), QStringLiteral("pause"));
        QVERIFY(m_player->calls.contains(QStringLiteral("seek 80000")));
        QCOMPARE(written(), QStringList());
    }

    void unnecessaryRecordsIgnored()
    {
        makePlaying(false);
        // The same pause is sent twice, and only the necessary mark differs. The first must change
        // neither state nor position.
        m_view->HandleSyncCmd(record(2, 5000, false));
        QCOMPARE(int(m_player->state()), int(MMPlayer::Playing));
        QVERIFY(m_player->calls.isEmpty());
        m_view->HandleSyncCmd(record(2, 5000, true));
        QCOMPARE(int(m_player->state()), int(MMPlayer::Paused));
        QCOMPARE(m_view->mask()->status(), MMMaskLayer::Paused);
        // Records of another kind change nothing here.
        auto other = std::make_shared<VX::PDFSyncCommand>();
        m_view->HandleSyncCmd(other);
        QCOMPARE(int(m_player->state()), int(MMPlayer::Paused));
    }

    // A member playing follows the position of the teacher's record of each second when it
    // lies further off than the tolerance, behind or ahead; a member paused, a record of a
    // pause, or a position not known yet leave the player alone.
    void memberFollowsTheTeachersPosition_data()
    {
        QTest::addColumn<qint64>("local");
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("teacher");
        QTest::addColumn<bool>("pausedHere");
        QTest::addColumn<QString>("seek");
        // Taken from the view's own constant, so the boundary rows stay on the boundary if it
        // changes.
        const int tolerance = int(MMVideoPlayerQtAVView::followToleranceMs);
        QTest::newRow("four seconds behind") << qint64(15000) << 1 << 19000 << false << "seek 19000";
        QTest::newRow("ahead") << qint64(21000) << 1 << 19000 << false << "seek 19000";
        // The gap here is the tolerance plus 1 ms and is followed; the next row's gap equals the
        // tolerance and is not.
        QTest::newRow("just past the tolerance") << qint64(19000) << 1 << 19001 + tolerance << false
                                                 << QStringLiteral("seek %1").arg(19001 + tolerance);
        QTest::newRow("within the tolerance") << qint64(19000) << 1 << 19000 + tolerance << false << "";
        QTest::newRow("a pause record") << qint64(15000) << 2 << 19000 << false << "";
        QTest::newRow("paused here") << qint64(15000) << 1 << 19000 << true << "";
        QTest::newRow("no position yet") << qint64(-1) << 1 << 19000 << false << "";
    }

    void memberFollowsTheTeachersPosition()
    {
        QFETCH(qint64, local);
        QFETCH(int, flag);
        QFETCH(int, teacher);
        QFETCH(bool, pausedHere);
        QFETCH(QString, seek);
        makePlaying(false);
        // A local value of -1 means no tick is sent, so the view has never heard a position.
        if (local >= 0)
            m_player->tick(local);
        if (pausedHere)
            m_player->setState(MMPlayer::Paused);
        m_player->calls.clear();
        m_view->HandleSyncCmd(record(flag, teacher, false));
        QCOMPARE(m_player->calls, seek.isEmpty() ? QStringList() : QStringList{seek});
        // Followed once: the next record of the teacher finds it in step.
        m_player->calls.clear();
        m_view->HandleSyncCmd(record(flag, teacher + 100, false));
        // The fake sent no tick after the seek, so the view must take the target as its position:
        // 19100 against 19000 is in step, against the old 15000 it would seek again. Rows without
        // a seek are left out because 100 ms more takes "within the tolerance" past it.
        if (!seek.isEmpty())
            QCOMPARE(m_player->calls, QStringList());
        QCOMPARE(written(), QStringList());
    }

    // The teacher's record of each second carries the exact position while playing.
    void teachersRecordsCarryTheExactPosition()
    {
        makePlaying(true);
        m_player->tick(1180);
        // The tick that enters a new second triggers the record, with 1180 kept rather than
        // rounded to 1000. 1290 lies in the same second and adds nothing; 2040 opens the next.
        QCOMPARE(written(), QStringList{"1 1180 0"});
        m_player->tick(1290);
        QCOMPARE(written(), QStringList());
        m_player->tick(2040);
        QCOMPARE(written(), QStringList{"1 2040 0"});
    }

    // The teacher stores one record a second; a seek back starts them again after it.
    void seekBackThenSecondRecords()
    {
        makePlaying(true);
        m_player->tick(500);
        // Second 0 gives no record; the first one comes with a later second.
        QCOMPARE(written(), QStringList());
        m_player->tick(90000);
        QCOMPARE(written(), QStringList{"1 90000 0"});
        QCOMPARE(m_view->mask()->position(), 90);
        // The mask counts in seconds and the player in milliseconds, so 30 becomes a seek to
        // 30000.
        emit m_view->mask()->signal_posChanged(30);
        QCOMPARE(m_player->calls, QStringList{"seek 30000"});
        QCOMPARE(written(), QStringList{"9 30000 1"});
        // The seek's own record already covers second 30, so 30000 and 30500 are silent and 31000
        // is the first to be stored.
        m_player->tick(30000);
        m_player->tick(30500);
        QCOMPARE(written(), QStringList());
        m_player->tick(31000);
        QCOMPARE(written(), QStringList{"1 31000 0"});
        // A negative seek is ignored.
        m_view->OnSliderPositionChanged(-3);
        QCOMPARE(written(), QStringList());
    }

    void sliderWhileStoppedStartsOver()
    {
        makePlaying(true);
        m_player->setState(MMPlayer::Stopped);
        // Stopping made the teacher publish a stop record, which is dropped here.
        written();
        m_player->calls.clear();
        m_view->OnSliderPositionChanged(40);
        // The slider's 40 s is not used: playback starts from the beginning, and the record says
        // play and seek to 0 so that the others go there too.
        QCOMPARE(m_player->calls, QStringList{"play"});
        QCOMPARE(written(), QStringList{"9 0 1"});
    }

    // Loop on: the end restarts without a record; loop off: the teacher stores a stop at 0.
    void endOfMedia()
    {
        makePlaying(true);
        m_player->tick(20000);
        written();
        // As the checks show, signal_notLoopClicked switches looping on and signal_loopClicked
        // switches it off. 17 is play plus loop.
        emit m_view->mask()->signal_notLoopClicked();
        QVERIFY(m_view->isLoop());
        QCOMPARE(written(), QStringList{"17 20000 1"});
        m_player->calls.clear();
        // The view did not ask for this stop, so it counts as the end of the media. The restart
        // happens inside the state signal.
        m_player->setState(MMPlayer::Stopped); // the end
        QCOMPARE(m_player->calls, QStringList{"play"});
        QCOMPARE(written(), QStringList());

        emit m_view->mask()->signal_loopClicked();
        QVERIFY(!m_view->isLoop());
        // Still 20000 after the restart, since no tick has reported a new position.
        QCOMPARE(written(), QStringList{"1 20000 1"});
        m_player->setState(MMPlayer::Stopped);
        QCOMPARE(m_view->mask()->status(), MMMaskLayer::Finished);
        QVERIFY(m_view->mask()->endTip()->isVisible());
        QCOMPARE(m_view->mask()->position(), 0);
        QCOMPARE(written(), QStringList{"4 0 1"});
    }

    // A member sees the end too, and stores nothing.
    void memberEndStoresNothing()
    {
        makePlaying(false);
        m_player->setState(MMPlayer::Stopped);
        QCOMPARE(m_view->mask()->status(), MMMaskLayer::Finished);
        QCOMPARE(written(), QStringList());
    }

    void playOrPause()
    {
        makePlaying(true);
        m_player->tick(12000);
        written();
        m_view->PlayOrPause();
        QCOMPARE(int(m_player->state()), int(MMPlayer::Paused));
        m_view->PlayOrPause();
        QCOMPARE(int(m_player->state()), int(MMPlayer::Playing));
        m_player->setState(MMPlayer::Stopped);
        written();
        m_view->PlayOrPause();
        // The stop put the position back from 12000 to 0, so toggling a stopped player publishes a
        // play from the start.
        QCOMPARE(written(), (QStringList{"1 0 1"}));
        QCOMPARE(LogCapture::count(QStringLiteral("Enter")) >= 3, true);
    }

    void pauseAndResume_data()
    {
        QTest::addColumn<bool>("teacher");
        QTest::addColumn<int>("stateAtPause");
        // A lastFlag of 0 means no record was received before the pause.
        QTest::addColumn<int>("lastFlag");
        QTest::addColumn<int>("afterResume");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("teacher, playing") << true << 1 << 0 << 1 << QStringList{"2 7000 1", "1 7000 1"};
        // Pause() publishes even when the player is already paused; Resume() then publishes
        // nothing because it does not start playing.
        QTest::newRow("teacher, paused") << true << 2 << 0 << 2 << QStringList{"2 7000 1"};
        // Others' records say playing, but the teacher had paused: it stays paused.
        QTest::newRow("teacher, paused, record says play") << true << 2 << 1 << 2 << QStringList{"2 7000 1"};
        QTest::newRow("member, record play") << false << 1 << 1 << 1 << QStringList{};
        // The player is set to Playing after the pause record came in, yet it stays paused after
        // Resume(). A member goes by the last record, a teacher by their own state before Pause().
        QTest::newRow("member, record pause") << false << 1 << 2 << 2 << QStringList{};
    }
    void pauseAndResume()
    {
        QFETCH(bool, teacher);
        QFETCH(int, stateAtPause);
        QFETCH(int, lastFlag);
        QFETCH(int, afterResume);
        QFETCH(QStringList, records);
        makePlaying(teacher);
        m_player->tick(7000);
        if (lastFlag)
            m_view->HandleSyncCmd(record(lastFlag, 7000, true));
        // Comes after the record on purpose, so the player's state can differ from what the record
        // said.
        m_player->setState(MMPlayer::State(stateAtPause));
        written();
        m_view->Pause();
        QCOMPARE(int(m_player->state()), int(MMPlayer::Paused));
        m_view->Resume();
        QCOMPARE(int(m_player->state()), afterResume);
        QCOMPARE(written(), records);
    }

    // Going behind another courseware pauses; the teacher's pause reaches everyone.
    void backgroundPauses()
    {
        makePlaying(true);
        m_player->tick(3000);
        written();
        m_view->OnBringToBackground();
        QCOMPARE(int(m_player->state()), int(MMPlayer::Paused));
        // Marked necessary: unnecessaryRecordsIgnored() shows a playing member ignoring a pause
        // without that mark.
        QCOMPARE(written(), QStringList{"2 3000 1"});
    }

    void streamsOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("streamed");
        QTest::newRow("http") << "http://127.0.0.1:9/clip.mp4" << true;
        QTest::newRow("https") << "https://example.com/a.mp3" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no scheme") << "/etc/passwd" << false;
        QTest::newRow("garbage") << "::::" << false;
    }
    void streamsOnlyWebAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, streamed);
        makeView(false, url);
        // The fake only stores the address, so nothing is fetched. For a rejected address this
        // passes at once, as the source starts empty; settle() below gives a late open the chance
        // to show itself.
        QTRY_COMPARE(m_player->source, streamed ? url : QString());
        if (!streamed) {
            ModelTest::settle();
            QVERIFY(m_player->source.isEmpty());
            QCOMPARE(LogCapture::count(QStringLiteral("media not streamed")), 1);
        }
    }

    // The pending record is what a start-time Sync publishes.
    void syncWhileApplyingPending()
    {
        makeView(true);
        // Held until start(), because no file is open yet.
        m_view->applyStateZOrder(record(2, 42000, true));
        m_view->OpenFileOnDownloadSucceed(QStringLiteral("/tmp/clip.mp4"));
        written();
        // The pause that applying the record causes asks for a Sync.
        const QMetaObject::Connection once = connect(m_view->mask(), &MMMaskLayer::sigStageChanged, m_view.get(),
                                                     [this] { m_view->Sync(); });
        m_player->start();
        disconnect(once);
        // No tick was sent, so 42000 can come only from the pending record. contains() allows for
        // other records published during the same start.
        QVERIFY(written().contains(QStringLiteral("2 42000 1")));
    }

    // The real player on short files: it starts with their duration and ends by itself.
    void realPlayerPlays_data()
    {
        // The label shows whole seconds rounded down: the 1500 ms tone reads as one second.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("duration");
        QTest::newRow("WAV tone") << QStringLiteral("tone.wav") << QStringLiteral("/00:00:01");
        // ASF, demuxed by gstreamer1.0-plugins-ugly, decoded by gstreamer1.0-libav.
        QTest::newRow("WMV picture and sound") << QStringLiteral("clip.wmv") << QStringLiteral("/00:00:02");
        QTest::newRow("WMA sound") << QStringLiteral("tone.wma") << QStringLiteral("/00:00:01");
    }
    void realPlayerPlays()
    {
        QFETCH(QString, name);
        QFETCH(QString, duration);
        QVERIFY(enter(false));
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (name.endsWith(QLatin1String(".wav"))) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(wavTone(1500));
        } else {
            QString error;
            QVERIFY2(makeWindowsMedia(path, name.endsWith(QLatin1String(".wmv")), &error), qPrintable(error));
        }
        // With no player passed in, the view uses its own real one.
        m_view = std::make_unique<MMVideoPlayerQtAVView>(VX::ClassModeLive, mediaInfo(false), nullptr);
        m_view->resize(320, 180);
        m_view->show();
        m_view->OpenFileOnDownloadSucceed(path);
        QTRY_VERIFY_WITH_TIMEOUT(m_view->isStarted(), 10000);
        QCOMPARE(m_view->mask()->toolbar()->durationLabel()->text(), duration);
        // Nothing stops the player here; it has to reach Finished by playing to the end.
        QTRY_COMPARE_WITH_TIMEOUT(m_view->mask()->status(), MMMaskLayer::Finished, 15000);
        QCOMPARE(int(m_view->player()->state()), int(MMPlayer::Stopped));
        // Also sets the baseline for the bad file below: errors counted there cannot stem from the
        // good one.
        QCOMPARE(LogCapture::count(QStringLiteral("AVPlayer On Error")), 0);

        // A file that is not media: logged, nothing else.
        const QString bad = dir.filePath(QStringLiteral("bad.mp4"));
        QFile junk(bad);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a media file");
        // Closing flushes the text to disk before the player opens the file.
        junk.close();
        m_view->OpenFileOnDownloadSucceed(bad);
        QTRY_VERIFY_WITH_TIMEOUT(LogCapture::count(QStringLiteral("AVPlayer On Error")) >= 1, 10000);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file
// rather than in a header.
VX_TEST_MAIN(TestMMVideoPlayerView)
#include "tst_mmvideoplayerview.moc"
