// A class recorded with its sound and pictures: the local service with its
// media server inside this test's private network namespace (skipped, saying
// why, where none can be made), the teacher a room-library member in a process
// of its own that sends a tone and the generated camera; at class over the
// record file served for the course holds the room events and, after them,
// the teacher's sound and camera as they were sent. While media is added to a
// record (the media server made slow to answer), the class-over answers wait
// without holding the service's workers, and a stop ends at once.
#include "testpaths.h"
#include "janusprocess.h"
#include "mediaserviceprocess.h"
#include "privatenetwork.h"
#include "pulseserver.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/replaymedia.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

using namespace OrvixSdk;

namespace {

bool g_inPrivateNetwork = false;
QString g_noNetworkReason;

constexpr quint32 kMathsRoom = 880001;
constexpr quint32 kTeacher = 10001;
const QString kMathsCourse = QStringLiteral("demo-live-maths");

const ReplayMediaStream* streamOf(const ReplayMedia& media, quint32 uid, ReplayMediaKind kind)
{
    for (const ReplayMediaStream& stream : media.streams)
        if (stream.uid == uid && stream.kind == kind)
            return &stream;
    return nullptr;
}

// A VP8 key frame: its frame tag says so, then the start code and the picture's size.
bool isVp8KeyFrame(const std::string& frame, int* width, int* height)
{
    if (frame.size() < 10 || (frame[0] & 0x01) != 0)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(frame.data());
    if (b[3] != 0x9d || b[4] != 0x01 || b[5] != 0x2a)
        return false;
    *width = (b[6] | (b[7] << 8)) & 0x3fff;
    *height = (b[8] | (b[9] << 8)) & 0x3fff;
    return true;
}

// What a record's media must hold after `sendingFromMs`..`sendingToMs` (the record's clock,
// give or take the start of the member) of a teacher sending a tone and its camera, its streams
// live at the media server from `liveFromMs`.
void checkTeacherMedia(const std::string& file, qint64 sendingFromMs, qint64 liveFromMs, qint64 sendingToMs)
{
    ReplayContent content;
    std::string why;
    QVERIFY2(parseReplay(file, &content, &why), why.c_str());
    QVERIFY(!content.records.empty());
    QVERIFY(content.mediaAt > 0);
    ReplayMedia media;
    QVERIFY2(parseReplayMedia(file, content.mediaAt, content.header.durationMs, &media, &why), why.c_str());
    QVERIFY2(media.refused.empty(), media.refused.empty() ? "" : media.refused.front().c_str());
    QCOMPARE(media.streams.size(), size_t(2));

    const uint32_t duration = content.header.durationMs;
    // The record began when the teacher entered, before it sent anything.
    QVERIFY2(duration >= sendingToMs - sendingFromMs, qPrintable(QString::number(duration)));
    uint32_t entered = 0;
    for (const ReplayRecord& record : content.records)
        if (record.event.kind == RoomEventKind::AddUser && record.event.user.uid == kTeacher)
            entered = record.timeMs;

    const ReplayMediaStream* sound = streamOf(media, kTeacher, ReplayMediaKind::Sound);
    QVERIFY(sound);
    QCOMPARE(sound->codec, ReplayMediaCodec::Opus);
    // Opus in 20 ms packets: about fifty a second over the time the streams were live, less a
    // couple of seconds for a loaded machine.
    const double sendingSecs = (sendingToMs - liveFromMs) / 1000.0 - 2;
    QVERIFY2(sound->packets.size() >= size_t(30 * sendingSecs), qPrintable(QString::number(sound->packets.size())));
    // On the room's clock: the sound begins after the teacher entered and soon after it was
    // sent, and goes on to the end of the class.
    const QString soundSpan = QStringLiteral("sound %1..%2 ms, entered at %3, sending from %4, record %5 ms")
                                  .arg(sound->packets.front().timeMs)
                                  .arg(sound->packets.back().timeMs)
                                  .arg(entered)
                                  .arg(sendingFromMs)
                                  .arg(duration);
    qInfo("%s; %zu sound packets", qPrintable(soundSpan), sound->packets.size());
    QVERIFY2(sound->packets.front().timeMs >= entered, qPrintable(soundSpan));
    QVERIFY2(sound->packets.front().timeMs <= uint32_t(liveFromMs + VX::Test::scaledTimeout(2000)), qPrintable(soundSpan));
    QVERIFY2(sound->packets.back().timeMs + 1500 >= duration, qPrintable(soundSpan));

    const ReplayMediaStream* camera = streamOf(media, kTeacher, ReplayMediaKind::Camera);
    QVERIFY(camera);
    QCOMPARE(camera->codec, ReplayMediaCodec::Vp8);
    QVERIFY2(camera->packets.size() >= size_t(8 * sendingSecs), qPrintable(QString::number(camera->packets.size())));
    QVERIFY(camera->packets.front().timeMs >= entered);
    QVERIFY(camera->packets.back().timeMs + 2000 >= duration);
    // The first picture kept is a whole key picture of the camera's size, and so is every one
    // flagged as key.
    QVERIFY(camera->packets.front().key);
    int keys = 0;
    size_t bytes = 0;
    for (const ReplayMediaPacket& packet : camera->packets) {
        int width = 0, height = 0;
        const bool key = isVp8KeyFrame(packet.bytes, &width, &height);
        QCOMPARE(packet.key, key);
        bytes += packet.bytes.size();
        if (key) {
            ++keys;
            QCOMPARE(width, 640);
            QCOMPARE(height, 360);
        }
    }
    qInfo("%zu pictures %u..%u ms, %d key, %zu bytes", camera->packets.size(), camera->packets.front().timeMs,
          camera->packets.back().timeMs, keys, bytes);
}

// A POST on a connection of its own, answered whenever the service answers it.
class PendingPost {
public:
    PendingPost(const QString& authority, const QString& path, const QJsonObject& body,
                const VX::Test::MediaSignIn& user)
    {
        const int colon = authority.lastIndexOf(QLatin1Char(':'));
        m_socket.connectToHost(authority.left(colon), quint16(authority.mid(colon + 1).toUInt()));
        const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
        m_socket.write("POST " + path.toLatin1() + " HTTP/1.1\r\nHost: " + authority.toLatin1()
                       + "\r\nContent-Type: application/json\r\nvx-uid: " + QByteArray::number(user.uid)
                       + "\r\nvx-token: " + user.token.toLatin1() + "\r\nContent-Length: "
                       + QByteArray::number(json.size()) + "\r\nConnection: close\r\n\r\n" + json);
    }

    // Whether its whole answer is in.
    bool answered()
    {
        m_read += m_socket.readAll();
        const int head = m_read.indexOf("\r\n\r\n");
        if (head < 0)
            return false;
        static const QRegularExpression length(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
        const QRegularExpressionMatch match = length.match(QString::fromLatin1(m_read.left(head)));
        return match.hasMatch() && m_read.size() - head - 4 >= match.captured(1).toInt();
    }
    QJsonObject answer() const
    {
        return QJsonDocument::fromJson(m_read.mid(m_read.indexOf("\r\n\r\n") + 4)).object();
    }

private:
    QTcpSocket m_socket;
    QByteArray m_read;
};

} // namespace

class TestLocalServiceRecording : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordedAtClassOver();
    void recordedWhenTheServiceStops();
    void classOversHoldNoWorker();
    void stopDuringClassOver_data();
    void stopDuringClassOver();

private:
    // The service with media and the teacher sending for a few seconds; the record's clock
    // then runs from the teacher's entry.
    void startClassWithTeacherSending();
    void endTeacher();

    VX::Test::PulseServer m_pulse;
    std::unique_ptr<VX::Test::TonePlayer> m_tone;
    std::unique_ptr<QTemporaryDir> m_uploads;
    VX::Test::MediaServiceProcess m_service;
    VX::Test::MediaSignIn m_teacher;
    QProcess m_member;
    qint64 m_sendingFromMs = 0;
    qint64 m_liveFromMs = 0;
    qint64 m_sendingToMs = 0;
};

void TestLocalServiceRecording::init()
{
    if (!g_inPrivateNetwork)
        QSKIP(qPrintable(QStringLiteral("no private network namespace could be made here (%1); the media "
                                        "server offers no ICE candidates on loopback, so this is not run")
                             .arg(g_noNetworkReason)));
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.lastError()));
    QVERIFY2(m_pulse.addNullSink(QStringLiteral("teachermic")), qPrintable(m_pulse.lastError()));
    m_tone = std::make_unique<VX::Test::TonePlayer>(QStringLiteral("teachermic"));
    QVERIFY(m_tone->start(440, 0.5));
    m_uploads = std::make_unique<QTemporaryDir>();
}

void TestLocalServiceRecording::cleanup()
{
    endTeacher();
    m_service.stop();
    m_tone.reset();
    m_pulse.stop();
}

void TestLocalServiceRecording::endTeacher()
{
    if (m_member.state() == QProcess::NotRunning)
        return;
    m_member.closeWriteChannel();
    if (!m_member.waitForFinished(10000))
        m_member.kill();
    m_member.waitForFinished(5000);
}

void TestLocalServiceRecording::startClassWithTeacherSending()
{
    QVERIFY2(m_service.start({QStringLiteral("--media-interface"),
                 QString::fromLatin1(VX::Test::PrivateNetwork::kServerInterface), QStringLiteral("--upload-dir"),
                 m_uploads->path(), QStringLiteral("--data-folder"), m_uploads->filePath(QStringLiteral("data"))}),
        qPrintable(m_service.banner()));
    m_teacher = m_service.signIn(QStringLiteral("13800000001"), QStringLiteral("teach1234"));
    QCOMPARE(m_teacher.uid, kTeacher);
    const QString connection = m_service.roomConnect(m_teacher, kMathsRoom).value(QLatin1String("data")).toString();
    QVERIFY(!connection.isEmpty());

    // Its log too: the streams say when they are live at the media server.
    m_member.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer classTime;
    classTime.start();
    m_member.start(VX::Test::built(VX_MEDIAMEMBER_PROGRAM),
        {QString::number(kTeacher), QString::number(kMathsRoom), connection, QStringLiteral("teachermic.monitor"),
            QStringLiteral("camera")});
    QVERIFY(m_member.waitForStarted(5000));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += m_member.readAllStandardOutput()).contains("camera on") || m_member.state() == QProcess::NotRunning,
        20000);
    QCOMPARE(m_member.state(), QProcess::Running);
    m_sendingFromMs = classTime.elapsed();
    // The sound, the camera and its small layer set up (a loaded machine may take seconds).
    QTRY_VERIFY2_WITH_TIMEOUT(((said += m_member.readAll()).count("sound out: live") >= 1
                                  && said.count("picture out: live") >= 2)
                                  || m_member.state() == QProcess::NotRunning,
                              said.constData(), 30000);
    QCOMPARE(m_member.state(), QProcess::Running);
    m_liveFromMs = classTime.elapsed();
    // A few seconds of class with sound and pictures going through the media server.
    QTest::qWait(6000);
    m_sendingToMs = classTime.elapsed();
}

void TestLocalServiceRecording::recordedAtClassOver()
{
    startClassWithTeacherSending();
    if (QTest::currentTestFailed())
        return;
    const QJsonObject over = m_service.post(
        QStringLiteral("/localservice/class_over"), {{QStringLiteral("course_id"), kMathsCourse}}, &m_teacher);
    QCOMPARE(over.value(QLatin1String("code")).toInt(-1), 0);
    endTeacher();

    const QJsonObject answer = m_service.post(
        QStringLiteral("/course/record_info"), {{QStringLiteral("course_id"), kMathsCourse}}, &m_teacher);
    const QJsonObject info
        = answer.value(QLatin1String("info")).toObject().value(QLatin1String("course_info")).toObject();
    const QString url = info.value(QLatin1String("recordurl")).toString();
    QVERIFY2(!url.isEmpty(), qPrintable(QJsonDocument(answer).toJson()));
    const QByteArray file = VX::Test::getFrom(url, VX::Test::scaledTimeout(20000), &m_teacher);
    QVERIFY(!file.isEmpty());
    // The checksum the course gives is that of the whole download, media and all, and the
    // class-over answer gave the same.
    QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Md5).toHex()),
             info.value(QLatin1String("record_md5")).toString());
    QCOMPARE(over.value(QLatin1String("record_md5")).toString(), info.value(QLatin1String("record_md5")).toString());
    checkTeacherMedia(file.toStdString(), m_sendingFromMs, m_liveFromMs, m_sendingToMs);
    if (QTest::currentTestFailed())
        return;
    ReplayContent content;
    std::string why;
    QVERIFY(parseReplay(file.toStdString(), &content, &why));
    QCOMPARE(content.records.back().event.kind, RoomEventKind::ClassOver);
    // The server closed its files when asked, and the service said what it kept.
    const QByteArray log = m_service.log();
    static const QRegularExpression finished(QStringLiteral("demo-live-maths finished: \\d+ records, 2 media streams"));
    QVERIFY2(!log.contains("not stopped") && finished.match(QString::fromUtf8(log)).hasMatch(), log.constData());
    // The media server's own files are gone once the class is in its record.
    QVERIFY(QDir(m_uploads->filePath(QStringLiteral("records/media/%1").arg(kMathsRoom))).entryList(QDir::Files).isEmpty());
}

// A class still running when the service stops is kept as far as it went, media and all.
void TestLocalServiceRecording::recordedWhenTheServiceStops()
{
    startClassWithTeacherSending();
    if (QTest::currentTestFailed())
        return;
    m_service.stop();
    endTeacher();
    QFile file(m_uploads->filePath(QStringLiteral("records/%1.rec").arg(kMathsCourse)));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(m_service.log()));
    checkTeacherMedia(file.readAll().toStdString(), m_sendingFromMs, m_liveFromMs, m_sendingToMs);
}

// Twenty class-overs at once while the class's media is added to its record (the media server
// stopped meanwhile): they wait for the record without the service's workers, so another
// member's calls are answered within a second all along; then all twenty answer with the record.
void TestLocalServiceRecording::classOversHoldNoWorker()
{
    startClassWithTeacherSending();
    if (QTest::currentTestFailed())
        return;
    const VX::Test::MediaSignIn student = m_service.signIn(QStringLiteral("13800000011"), QStringLiteral("learn1234"));
    QVERIFY(student.uid != 0);
    const QJsonObject courses{{QStringLiteral("kind"), 1}};
    QCOMPARE(m_service.post(QStringLiteral("/course/user_courses"), courses, &student).value(QLatin1String("code")).toInt(-1), 0);
    const qint64 janus = VX::Test::janusChildOf(m_service.pid());
    QVERIFY(janus > 0);
    QCOMPARE(::kill(pid_t(janus), SIGSTOP), 0);
    auto resume = qScopeGuard([janus] { ::kill(pid_t(janus), SIGCONT); });
    std::vector<std::unique_ptr<PendingPost>> overs;
    for (int i = 0; i < 20; ++i)
        overs.push_back(std::make_unique<PendingPost>(m_service.httpAuthority(), QStringLiteral("/localservice/class_over"),
                                                      QJsonObject{{QStringLiteral("course_id"), kMathsCourse}}, m_teacher));
    QTRY_VERIFY_WITH_TIMEOUT(m_service.log().contains("room " + QByteArray::number(kMathsRoom) + " closed"),
                             VX::Test::scaledTimeout(10000));
    QElapsedTimer window;
    window.start();
    int calls = 0;
    while (window.elapsed() < 2500) {
        QElapsedTimer call;
        call.start();
        const QJsonObject answer = m_service.post(QStringLiteral("/course/user_courses"), courses, &student);
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
        QVERIFY2(call.elapsed() < VX::Test::scaledTimeout(1000),
                 qPrintable(QStringLiteral("call %1 took %2 ms").arg(calls).arg(call.elapsed())));
        ++calls;
    }
    qInfo("%d calls of another member answered while the class-overs waited", calls);
    resume.dismiss();
    ::kill(pid_t(janus), SIGCONT);
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(overs.begin(), overs.end(), [](const auto& over) { return over->answered(); }),
                             VX::Test::scaledTimeout(30000));
    const QString md5 = overs.front()->answer().value(QLatin1String("record_md5")).toString();
    QCOMPARE(md5.size(), 32);
    for (const auto& over : overs) {
        QCOMPARE(over->answer().value(QLatin1String("code")).toInt(-1), 0);
        QCOMPARE(over->answer().value(QLatin1String("record_md5")).toString(), md5);
    }
    const QJsonObject info = m_service.post(QStringLiteral("/course/record_info"),
                                            {{QStringLiteral("course_id"), kMathsCourse}}, &m_teacher)
                                 .value(QLatin1String("info")).toObject()
                                 .value(QLatin1String("course_info")).toObject();
    QCOMPARE(info.value(QLatin1String("record_md5")).toString(), md5);
}

// The service asked to stop while a class-over waits for the class's record ends within
// seconds, the record finished and kept: also when the media server never answers again, its
// waits on the server do not add up.
void TestLocalServiceRecording::stopDuringClassOver_data()
{
    QTest::addColumn<bool>("answersAgain");
    QTest::newRow("media server answers again") << true;
    QTest::newRow("media server silent") << false;
}

void TestLocalServiceRecording::stopDuringClassOver()
{
    QFETCH(bool, answersAgain);
    startClassWithTeacherSending();
    if (QTest::currentTestFailed())
        return;
    const qint64 janus = VX::Test::janusChildOf(m_service.pid());
    QVERIFY(janus > 0);
    QCOMPARE(::kill(pid_t(janus), SIGSTOP), 0);
    auto resume = qScopeGuard([janus] { ::kill(pid_t(janus), SIGCONT); });
    PendingPost over(m_service.httpAuthority(), QStringLiteral("/localservice/class_over"),
                     {{QStringLiteral("course_id"), kMathsCourse}}, m_teacher);
    QTRY_VERIFY_WITH_TIMEOUT(m_service.log().contains("room " + QByteArray::number(kMathsRoom) + " closed"),
                             VX::Test::scaledTimeout(10000));
    QElapsedTimer stopping;
    stopping.start();
    QCOMPARE(::kill(pid_t(m_service.pid()), SIGTERM), 0);
    // Its stop under way, the media server answers again, or stays silent to the end.
    QTRY_VERIFY_WITH_TIMEOUT(m_service.log().contains("stopping"), VX::Test::scaledTimeout(5000));
    if (answersAgain) {
        resume.dismiss();
        ::kill(pid_t(janus), SIGCONT);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_service.pid() == 0, VX::Test::scaledTimeout(15000));
    QVERIFY2(stopping.elapsed() < VX::Test::scaledTimeout(5000), qPrintable(QString::number(stopping.elapsed())));
    QVERIFY2(QFileInfo::exists(m_uploads->filePath(QStringLiteral("records/%1.rec").arg(kMathsCourse))),
             m_service.log().right(3000).constData());
}

int main(int argc, char** argv)
{
    // Before any thread exists: a namespace is entered by a process with one thread.
    std::string why;
    g_inPrivateNetwork = VX::Test::PrivateNetwork::enter(&why);
    g_noNetworkReason = QString::fromStdString(why);
    VX::Test::TestEnvironment environment;
    QCoreApplication app(argc, argv);
    TestLocalServiceRecording test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localservicerecording.moc"
