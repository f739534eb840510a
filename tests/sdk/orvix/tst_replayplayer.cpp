// The replay player behind OpenReplay: a class recorded from a driven in-process
// room plays back through the room object's event interface, on a shortened
// clock, in the order and at the times it happened; pause, resume, seeking
// both ways and the end; a bad file gives no player and no event.

#include "orvixdriver.h"
#include "orvixeventrecorder.h"
#include "testenvironment.h"

#include "sdk/orvix/replayplayer.h"
#include "sdk/orvix/roomrecorder.h"
#include "sdk/orvix/zoneframe.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>

using namespace OrvixSdk;
using VX::Test::OrvixCall;
using VX::Test::OrvixDriver;
using VX::Test::OrvixEventRecorder;

namespace {

constexpr uint32_t kRoom = 4501;
constexpr uint32_t kTeacher = 1;
constexpr uint32_t kStudent = 2;
constexpr uint32_t kObserver = 88888888;
constexpr uint32_t kMetaKey = 0x01000001;
constexpr uint32_t kOtherKey = 0x01000002;
constexpr uint32_t kDuration = 7000;
const QByteArray kInkA = QByteArray("\x0b\x02\x01\x00", 4) + QByteArray(26, 'a');
const QByteArray kInkB = QByteArray("\x0b\x02\x01\x00", 4) + QByteArray(26, 'b');

std::mutex g_logMutex;
QStringList g_log;

void captureLog(int level, const char* text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << QStringLiteral("%1:%2").arg(level).arg(QString::fromUtf8(text));
}

QStringList logLines()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}

// One call as a line: its name and what tells it apart.
QString line(const OrvixCall& c)
{
    QStringList parts{QString::fromLatin1(c.name)};
    for (quint64 a : c.args)
        parts << QString::number(a);
    if (!c.data.isEmpty())
        parts << QString::fromLatin1(c.data.left(12).toHex());
    return parts.join(QLatin1Char(' '));
}

QString kv(const char* name, quint64 op, quint32 key, const QByteArray& value)
{
    return QStringLiteral("%1 %2 %3 %4%5")
        .arg(QLatin1String(name))
        .arg(op)
        .arg(key)
        .arg(value.size())
        .arg(value.isEmpty() ? QString() : QLatin1Char(' ') + QString::fromLatin1(value.left(12).toHex()));
}

// An ink record as on_graph_data gives it: the sender, the length, the bytes.
QString ink(const char* name, quint32 uid, int length, const QByteArray& record)
{
    return QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(name)).arg(uid).arg(length).arg(
        QString::fromLatin1(record.left(12).toHex()));
}

QString connectLine(uint32_t roomMode = 0)
{
    return QStringLiteral("on_connect_notify 0 %1 0 %2 1").arg(IDENTITY_OBSERVER).arg(roomMode);
}

} // namespace

class TstReplayPlayer : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::string m_file;
    OrvixEventRecorder m_events;
    IZoneFrame* m_frame = nullptr;
    int64_t m_startSecs = 0;

    RoomParam replayParam(const std::string& file) const
    {
        RoomParam p;
        p.uid = kObserver;
        p.room_id = kRoom;
        p.course_id = "c-4501";
        p.live = false;
        p.replay = true;
        p.replay_file = file;
        return p;
    }

    // The transcript of the calls, without the reading and seeking progress.
    QStringList transcript(int from = 0) const
    {
        QStringList out;
        const QVector<OrvixCall> calls = m_events.calls();
        for (int i = from; i < calls.size(); ++i) {
            if (calls[i].name != "on_rep_reading" && calls[i].name != "on_rep_seeking")
                out << line(calls[i]);
        }
        return out;
    }

    int indexOf(const QByteArray& name, int from = 0) const
    {
        const QVector<OrvixCall> calls = m_events.calls();
        for (int i = from; i < calls.size(); ++i) {
            if (calls[i].name == name)
                return i;
        }
        return -1;
    }

    // What is handed on after the start of a replay or a seek notice, from `position` to the end.
    static QStringList playedFrom(uint32_t position)
    {
        struct Step {
            uint32_t at;
            QString line;
        };
        const QVector<Step> events = {
            {500, kv("on_kv_op_notify", KV_OPERATION_SET, kMetaKey, "v1")},
            {1500, QStringLiteral("on_add_user %1").arg(kStudent)},
            {2500, ink("on_graph_data", kTeacher, 30, kInkA)},
            {3200, QStringLiteral("on_chat_message %1 0 0 2 0 %2").arg(kStudent).arg(QString::fromLatin1(QByteArray("hi").toHex()))},
            {4000, kv("on_kv_op_notify", KV_OPERATION_SET, kMetaKey, "v2")},
            {4000, kv("on_kv_op_notify", KV_OPERATION_SET, kOtherKey, "w")},
            {5300, ink("on_graph_data", kTeacher, 30, kInkB)},
            {6000, QStringLiteral("on_del_user %1").arg(kStudent)},
            // The class-over record at 7000 is not handed on: the client would leave the room.
        };
        QStringList out;
        uint32_t tick = (position / 1000 + 1) * 1000;
        for (const Step& e : events) {
            if (e.at <= position)
                continue;
            // A tick comes before the records of its own time.
            for (; tick <= e.at; tick += 1000)
                out << QStringLiteral("on_rep_playing %1").arg(tick);
            out << e.line;
        }
        for (; tick <= kDuration; tick += 1000)
            out << QStringLiteral("on_rep_playing %1").arg(tick);
        out << QStringLiteral("on_rep_finished_notify");
        return out;
    }

    std::shared_ptr<ReplayPlayer> openAt(double speed)
    {
        ReplayPlayer::setSpeed(speed);
        IReplayPlayer* player = m_frame->OpenReplay(replayParam(m_file));
        if (!player)
            return nullptr;
        auto shared = static_cast<ZoneFrame*>(m_frame)->replayPlayer();
        return shared.get() == player ? shared : nullptr;
    }

private slots:
    // The class: the teacher keeps notes and ink, a student joins, chats and leaves, then the class is over.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath("c-4501.rec").toStdString();
        OrvixDriver driver(kRoom);
        int64_t now = 50000;
        RoomRecorder recorder([&now] { return now; });
        ReplayHeader header;
        header.roomId = kRoom;
        header.courseId = "c-4501";
        std::string error;
        QVERIFY2(recorder.start(m_file, header, &error), error.c_str());
        driver.room().attachObserver(&recorder);

        QCOMPARE(driver.join(kTeacher, IDENTITY_TEACHER, "Teacher"), int(RESULT_OK));
        now += 500;
        QCOMPARE(driver.kvSet(kTeacher, kMetaKey, "v1"), int(RESULT_OK));
        now += 1000;
        QCOMPARE(driver.join(kStudent, IDENTITY_STUDENT, "Student"), int(RESULT_OK));
        now += 1000;
        QCOMPARE(driver.sendGraph(kTeacher, kInkA, true), int(RESULT_OK));
        now += 700;
        QCOMPARE(driver.sendChat(kStudent, 0, "hi"), int(RESULT_OK));
        QCOMPARE(driver.sendChat(kStudent, kTeacher, "to the teacher alone"), int(RESULT_OK));
        now += 800;
        QCOMPARE(driver.kvSet(kTeacher, kMetaKey, "v2"), int(RESULT_OK));
        QCOMPARE(driver.kvSet(kTeacher, kOtherKey, "w"), int(RESULT_OK));
        now += 1300;
        QCOMPARE(driver.sendGraph(kTeacher, kInkB, true), int(RESULT_OK));
        now += 700;
        QCOMPARE(driver.leave(kStudent), int(RESULT_OK));
        now += 1000;
        driver.classOver();
        QVERIFY(recorder.isFinished());
        driver.room().detachObserver(&recorder);

        ReplayContent content;
        QVERIFY2(readReplayFile(m_file, &content, &error), error.c_str());
        QCOMPARE(content.header.durationMs, kDuration);
        m_startSecs = content.header.startSecs;

        m_frame = create_zone_frame();
        QVERIFY(m_frame);
        QCOMPARE(m_frame->Init(&m_events, captureLog, nullptr, 1), int(RESULT_OK));
    }

    void cleanupTestCase()
    {
        // Uninit with a replay playing stops it cleanly.
        QVERIFY(openAt(0.5));
        destroy_zone_frame();
        ReplayPlayer::setSpeed(1);
    }

    void init()
    {
        m_events.clear();
        m_events.setHook(nullptr);
    }

    void cleanup()
    {
        if (m_frame)
            m_frame->LeaveRoom();
        OrvixDriver::waitIdle();
    }

    // From the start: reading progress, the read notice, the entry as of 0, then each event at
    // its time between the ticks of the seconds, and the end.
    void playsInOrder()
    {
        auto player = openAt(25);
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(m_events.waitFor("on_rep_finished_notify", 0), 30000);
        QCOMPARE(player->GetState(), int(REPLAY_STATE_FINISHED));

        QVector<quint64> reading;
        for (const OrvixCall& c : m_events.named("on_rep_reading"))
            reading << c.args.value(0);
        QVERIFY(reading.size() >= 2);
        QCOMPARE(reading.first(), quint64(0));
        QCOMPARE(reading.last(), quint64(1000));
        QVERIFY(std::is_sorted(reading.begin(), reading.end()));
        QVERIFY(indexOf("on_rep_reading") < indexOf("on_rep_read_notify"));

        QStringList expected{QStringLiteral("on_rep_read_notify %1 %2").arg(kDuration).arg(m_startSecs), connectLine(),
                             QStringLiteral("on_add_user %1").arg(kTeacher), kv("on_kv_sync_notify", 2, 0, {}),
                             QStringLiteral("on_graph_sync_data 2 0 0")};
        expected << playedFrom(0);
        QCOMPARE(transcript().join('\n'), expected.join('\n'));

        // Every callback ran on the room object's event thread.
        const QVector<OrvixCall> calls = m_events.calls();
        for (const OrvixCall& c : calls)
            QCOMPARE(c.thread, calls.first().thread);

        // The room questions answer as of the end: the observer, the teacher alone, the last values.
        UserInfo self;
        QCOMPARE(m_frame->GetLocalUserInfo(&self), int(RESULT_OK));
        QCOMPARE(self.uid, kObserver);
        QCOMPARE(self.identity, uint32_t(IDENTITY_OBSERVER));
        std::map<uint32_t, UserInfo> others;
        QCOMPARE(m_frame->GetUserMap(&others), int(RESULT_OK));
        QCOMPARE(others.size(), size_t(1));
        QCOMPARE(others.begin()->second.nick_name, std::string("Teacher"));
        std::string value;
        QCOMPARE(m_frame->KVGet(kMetaKey, &value), int(RESULT_OK));
        QCOMPARE(value, std::string("v2"));
        QCOMPARE(m_frame->GetRoomId(), int(kRoom));
        QCOMPARE(m_frame->GetCourseId(), std::string("c-4501"));
        // A replay writes nothing into any room.
        QVERIFY(m_frame->KVSet(kMetaKey, reinterpret_cast<const unsigned char*>("x"), 1) != RESULT_OK);
    }

    // Paused, nothing moves; resumed, it goes on where it stopped and loses nothing.
    void pauseAndResume()
    {
        std::atomic<int> pauseResult{-1};
        auto* frame = static_cast<ZoneFrame*>(m_frame);
        m_events.setHook([&](const OrvixCall& c) {
            if (c.name != "on_rep_playing" || c.args.value(0) != 1000)
                return;
            if (const auto playing = frame->replayPlayer())
                pauseResult = playing->Pause();
        });
        const std::shared_ptr<ReplayPlayer> player = openAt(2);
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(pauseResult.load() != -1, 30000);
        QCOMPARE(pauseResult.load(), int(RESULT_OK));
        QCOMPARE(player->GetState(), int(REPLAY_STATE_PAUSED));
        QVERIFY(player->Pause() != RESULT_OK);
        QVERIFY(OrvixDriver::waitIdle());
        const int seen = m_events.count();
        const uint32_t pausedAt = player->positionMs();
        QTest::qWait(300);
        QVERIFY(OrvixDriver::waitIdle());
        QCOMPARE(m_events.count(), seen);
        QCOMPARE(player->positionMs(), pausedAt);
        QVERIFY(pausedAt < kDuration);

        QCOMPARE(player->Resume(), int(RESULT_OK));
        QCOMPARE(player->GetState(), int(REPLAY_STATE_PLAYING));
        QVERIFY(player->Resume() != RESULT_OK);
        QTRY_VERIFY_WITH_TIMEOUT(m_events.waitFor("on_rep_finished_notify", 0), 30000);
        const QStringList all = transcript();
        QCOMPARE(all.mid(all.indexOf(QStringLiteral("on_rep_playing 1000")) - 1), playedFrom(0));
        QVERIFY(player->Resume() != RESULT_OK);
    }

    // A seek answers with its progress and notice, then the room as of the new position (members,
    // keys and ink), then plays on; seeking back after the end rebuilds the earlier room.
    void seekRebuilds()
    {
        auto player = openAt(25);
        QVERIFY(player);
        QCOMPARE(player->Seek(4500), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(m_events.waitFor("on_rep_finished_notify", 0), 30000);
        int notice = indexOf("on_rep_seek_notify");
        QVERIFY(notice > 0);
        QCOMPARE(m_events.calls()[notice].args.value(0), quint64(RESULT_OK));
        QCOMPARE(m_events.calls()[notice - 1].name, QByteArray("on_rep_seeking"));
        QCOMPARE(m_events.calls()[notice - 1].args.value(0), quint64(1000));
        QVERIFY(indexOf("on_rep_seeking") < notice);
        QStringList expected{QStringLiteral("on_rep_seek_notify 0"),
                             connectLine(),
                             QStringLiteral("on_add_user %1").arg(kTeacher),
                             QStringLiteral("on_add_user %1").arg(kStudent),
                             kv("on_kv_sync_notify", 1, kMetaKey, "v2"),
                             kv("on_kv_sync_notify", 1, kOtherKey, "w"),
                             kv("on_kv_sync_notify", 2, 0, {}),
                             QStringLiteral("on_graph_sync_data 1 %1 30 %2")
                                 .arg(kTeacher)
                                 .arg(QString::fromLatin1(kInkA.left(12).toHex())),
                             QStringLiteral("on_graph_sync_data 2 0 0")};
        expected << playedFrom(4500);
        QCOMPARE(transcript(notice), expected);

        // Back to 1.6 s after the end: the student is there, the first value, no ink yet.
        m_events.clear();
        QCOMPARE(player->Seek(1600), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(m_events.waitFor("on_rep_finished_notify", 0), 30000);
        notice = indexOf("on_rep_seek_notify");
        expected = QStringList{QStringLiteral("on_rep_seek_notify 0"),
                               connectLine(),
                               QStringLiteral("on_add_user %1").arg(kTeacher),
                               QStringLiteral("on_add_user %1").arg(kStudent),
                               kv("on_kv_sync_notify", 1, kMetaKey, "v1"),
                               kv("on_kv_sync_notify", 2, 0, {}),
                               QStringLiteral("on_graph_sync_data 2 0 0")};
        expected << playedFrom(1600);
        QCOMPARE(transcript(notice), expected);
    }

    // Past the end is refused at once by the result, with no notice; the replay stays as it was.
    void seekPastTheEnd()
    {
        auto player = openAt(25);
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(m_events.waitFor("on_rep_finished_notify", 0), 30000);
        QCOMPARE(player->Seek(kDuration + 1), int(RESULT_INVALID_PARAM));
        QCOMPARE(player->GetState(), int(REPLAY_STATE_FINISHED));
        // The end itself is a position: its notice is the first.
        QCOMPARE(player->Seek(kDuration), int(RESULT_OK));
        QTRY_COMPARE_WITH_TIMEOUT(m_events.named("on_rep_finished_notify").size(), 2, 30000);
        QCOMPARE(m_events.named("on_rep_seek_notify").size(), 1);
        QCOMPARE(m_events.named("on_rep_seek_notify").first().args.value(0), quint64(RESULT_OK));
    }

    // Leaving the room stops the player: nothing comes afterwards.
    void leaveStops()
    {
        auto player = openAt(0.5);
        QVERIFY(player);
        QVERIFY(m_events.waitFor("on_connect_notify", 30000));
        IReplayPlayer* held = player.get();
        player.reset();
        QCOMPARE(m_frame->LeaveRoom(), int(RESULT_OK));
        QVERIFY(!static_cast<ZoneFrame*>(m_frame)->replayPlayer());
        // A pointer the client still holds stays valid and refuses everything.
        QCOMPARE(held->GetState(), int(REPLAY_STATE_IDLE));
        QVERIFY(held->Seek(0) != RESULT_OK);
        QVERIFY(held->Pause() != RESULT_OK);
        QVERIFY(held->Resume() != RESULT_OK);
        QVERIFY(OrvixDriver::waitIdle());
        const int seen = m_events.count();
        QTest::qWait(300);
        QVERIFY(OrvixDriver::waitIdle());
        QCOMPARE(m_events.count(), seen);
        QVERIFY(m_events.named("on_rep_finished_notify").isEmpty());
    }

    void badFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("logged");
        std::ifstream in(m_file, std::ios::binary);
        const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        QByteArray cut = QByteArray::fromStdString(good);
        cut.chop(3);
        QByteArray magic = QByteArray::fromStdString(good);
        magic[1] = 'Z';
        QTest::newRow("cut short") << cut << "past the end";
        QTest::newRow("wrong magic") << magic << "magic";
        QTest::newRow("empty") << QByteArray() << "empty";
    }

    void badFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, logged);
        const QString path = m_dir.filePath("bad.rec");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const int lines = logLines().size();
        QVERIFY(!m_frame->OpenReplay(replayParam(path.toStdString())));
        QVERIFY(!static_cast<ZoneFrame*>(m_frame)->replayPlayer());
        QVERIFY(OrvixDriver::waitIdle());
        QCOMPARE(m_events.count(), 0);
        const QStringList added = logLines().mid(lines);
        QVERIFY2(added.size() == 1 && added.first().startsWith(QStringLiteral("3:")) && added.first().contains(logged),
                 qPrintable(added.join('\n')));
    }

    void refusedEntries()
    {
        RoomParam noFlag = replayParam(m_file);
        noFlag.replay = false;
        QVERIFY(!m_frame->OpenReplay(noFlag));
        QVERIFY(!m_frame->OpenReplay(replayParam(m_dir.filePath("missing.rec").toStdString())));
        QVERIFY(OrvixDriver::waitIdle());
        QCOMPARE(m_events.count(), 0);
    }
};

VX_TEST_CORE_MAIN(TstReplayPlayer)
#include "tst_replayplayer.moc"
