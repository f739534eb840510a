// A class's record with the media server's files of that class: at class over
// (or when everything is finished at service stop) the files in the folder the
// media source names become the record's media section on the record's clock,
// the folder goes, and the published file and its MD5 hold it all. Without
// usable files the record keeps its room events alone. A record left unpublished
// by a process killed while it added the media is published by the next start; one
// lost on a full disk is known lost, and why, by the next start on that disk.

#include "smallvolume.h"
#include "testenvironment.h"
#include "testpaths.h"

#include "recordedclassmedia.h"

#include "localservice/recording/classrecordings.h"

#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/replaymedia.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using LocalService::ClassRecordings;
using LocalService::RecordedMedia;
using namespace OrvixSdk;

namespace {

constexpr quint32 kRoom = 77;
const QString kCourse = QStringLiteral("course-77");

// A sound recording of the media server: Opus packets every 20 ms from `firstWallMs`.
std::string soundFile(qint64 firstWallMs, int packets)
{
    using Media = VX::Test::RecordedClassMedia;
    const std::string json = QStringLiteral("{\"t\": \"a\", \"c\": \"opus\", \"s\": %1, \"u\": %2}")
                                 .arg(firstWallMs * 1000 - 1000)
                                 .arg(firstWallMs * 1000)
                                 .toStdString();
    std::string out = Media::fileHead(json);
    for (int i = 0; i < packets; ++i)
        out += Media::filePacket(uint32_t(i * 20), Media::rtp(111, uint16_t(i), uint32_t(i * 960), false, "opus-" + std::to_string(i)));
    return out;
}

class Quiet : public IRoomSink {
public:
    void deliver(const RoomEvent&) override {}
};

} // namespace

class TstClassRecordingsMedia : public QObject {
    Q_OBJECT

private slots:
    void mediaJoinsTheRecord_data();
    void mediaJoinsTheRecord();
    void finishedWhenTheServiceStops();
    void longClassInBoundedMemory();
    void leftRecordPublishedAtStart_data();
    void leftRecordPublishedAtStart();
    void lostOnFullDiskKnownAtStart();
};

void TstClassRecordingsMedia::mediaJoinsTheRecord_data()
{
    QTest::addColumn<QString>("files"); // "sound", "damaged", "none" (no folder)
    QTest::addColumn<int>("streams");
    QTest::newRow("a member's sound") << "sound" << 1;
    QTest::newRow("only a damaged file") << "damaged" << 0;
    QTest::newRow("no media folder") << "none" << 0;
}

void TstClassRecordingsMedia::mediaJoinsTheRecord()
{
    QFETCH(QString, files);
    QFETCH(int, streams);
    QTemporaryDir dir;
    const QString mediaFolder = dir.filePath(QStringLiteral("media/77"));
    ClassRecordings recordings(dir.filePath(QStringLiteral("records")),
                               [](quint32 room) { return room == kRoom ? kCourse : QString(); });
    QString error;
    QVERIFY2(recordings.prepare(&error), qPrintable(error));
    QList<quint32> asked;
    recordings.setMediaSource([&](quint32 room) {
        asked << room;
        return RecordedMedia {files == QLatin1String("none") ? QString() : mediaFolder, 9};
    });

    auto room = std::make_shared<RoomAuthority>(kRoom);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    recordings.roomOpened(kRoom, room);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    Quiet sink;
    UserInfo teacher;
    teacher.uid = 501;
    teacher.nick_name = "teacher";
    room->join(teacher, &sink);
    QVERIFY(QDir().mkpath(mediaFolder));
    const QString name = QStringLiteral("videoroom-9-user-501-1-audio-0.mjr");
    QFile file(QDir(mediaFolder).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const std::string bytes = files == QLatin1String("damaged") ? std::string("MJR00002garbage") : soundFile(before + 100, 10);
    file.write(bytes.data(), qint64(bytes.size()));
    file.close();
    QTest::qWait(400);
    room->classOver();
    recordings.roomClosed(kRoom, room);
    QVERIFY(recordings.waitFinished(kCourse, VX::Test::scaledTimeout(10000)));
    QVERIFY(!recordings.isRecording(kCourse));
    QCOMPARE(asked, QList<quint32> {kRoom});

    ClassRecordings::Recording recording;
    QVERIFY(recordings.recordingOf(kCourse, &recording));
    QFile published(recording.path);
    QVERIFY(published.open(QIODevice::ReadOnly));
    const QByteArray all = published.readAll();
    QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Md5).toHex()), recording.md5);
    ReplayContent content;
    std::string why;
    QVERIFY2(parseReplay(all.toStdString(), &content, &why), why.c_str());
    QCOMPARE(content.records.back().event.kind, RoomEventKind::ClassOver);
    // The server's files are taken in (or of no use) and gone either way.
    if (files != QLatin1String("none"))
        QVERIFY(!QDir(mediaFolder).exists());
    if (streams == 0) {
        QCOMPARE(content.mediaAt, size_t(0));
        return;
    }
    QVERIFY(content.mediaAt > 0);
    ReplayMedia media;
    QVERIFY2(parseReplayMedia(all.toStdString(), content.mediaAt, content.header.durationMs, &media, &why), why.c_str());
    QCOMPARE(int(media.streams.size()), streams);
    const ReplayMediaStream& sound = media.streams[0];
    QCOMPARE(sound.uid, 501u);
    QCOMPARE(sound.kind, ReplayMediaKind::Sound);
    QCOMPARE(sound.packets.size(), size_t(10));
    QCOMPARE(sound.packets[3].bytes, std::string("opus-3"));
    // On the record's clock: the first packet 100 ms after `before`, and the record began
    // between `before` and `after`; the rest 20 ms apart.
    QVERIFY2(sound.packets[0].timeMs <= 100 && sound.packets[0].timeMs >= 100 - (after - before),
             qPrintable(QString::number(sound.packets[0].timeMs)));
    QCOMPARE(sound.packets[9].timeMs - sound.packets[0].timeMs, 180u);
}

// A class still running when everything is finished keeps what its media source had.
void TstClassRecordingsMedia::finishedWhenTheServiceStops()
{
    QTemporaryDir dir;
    const QString mediaFolder = dir.filePath(QStringLiteral("media/77"));
    ClassRecordings recordings(dir.filePath(QStringLiteral("records")),
                               [](quint32 room) { return room == kRoom ? kCourse : QString(); });
    QString error;
    QVERIFY2(recordings.prepare(&error), qPrintable(error));
    recordings.setMediaSource([&](quint32) { return RecordedMedia {mediaFolder, 9}; });
    auto room = std::make_shared<RoomAuthority>(kRoom);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    recordings.roomOpened(kRoom, room);
    QVERIFY(recordings.isRecording(kCourse));
    QVERIFY(QDir().mkpath(mediaFolder));
    QFile file(QDir(mediaFolder).filePath(QStringLiteral("videoroom-9-user-501-1-audio-0.mjr")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const std::string bytes = soundFile(before + 50, 5);
    file.write(bytes.data(), qint64(bytes.size()));
    file.close();
    QTest::qWait(200);

    recordings.finishAll();
    QVERIFY(!recordings.isRecording(kCourse));
    ClassRecordings::Recording recording;
    QVERIFY(recordings.recordingOf(kCourse, &recording));
    ReplayContent content;
    std::string why;
    QVERIFY2(readReplayFile(QFile::encodeName(recording.path).toStdString(), &content, &why), why.c_str());
    QVERIFY(content.mediaAt > 0);
    QVERIFY(!QDir(mediaFolder).exists());
}

// A long class's media goes into its record a packet at a time: the process grows by far less
// than the media (about 40 MB), and the record's section holds exactly the packets the server's
// files carry, put in order, once each, up to the loss.
void TstClassRecordingsMedia::longClassInBoundedMemory()
{
    QTemporaryDir dir;
    QProcess child;
    child.setProgram(VX::Test::built(VX_CLASSRECORDINGMEMORY_PROGRAM));
    child.setArguments({dir.path()});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    QVERIFY(child.waitForFinished(VX::Test::scaledTimeout(120000)));
    QCOMPARE(child.exitCode(), 0);
    QMap<QByteArray, QList<QByteArray>> said;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        said.insert(words.first(), words.mid(1));
    }
    QCOMPARE(said.value("window").size(), 3);
    const qint64 before = said.value("window")[0].toLongLong();
    const qint64 after = said.value("window")[1].toLongLong();
    const qint64 firstWallMs = said.value("window")[2].toLongLong();
    const qint64 grown = said.value("grown").value(0).toLongLong();
    const QString path = QString::fromLocal8Bit(said.value("path").value(0));

    // What the section should hold, timed after the first file's start.
    std::vector<ReplayMediaStream> expected(3);
    uint64_t mediaBytes = 0;
    VX::Test::RecordedClassMedia media;
    media.file = [](const QString&, const std::string&) {};
    media.packet = [&mediaBytes](uint32_t, const std::string& rtp) { mediaBytes += rtp.size(); };
    media.expected = [&expected](size_t stream, const ReplayMediaPacket& packet) {
        expected[stream].packets.push_back(packet);
    };
    media.make(firstWallMs);
    expected[0].uid = expected[1].uid = VX::Test::RecordedClassMedia::kTeacher;
    expected[2].uid = VX::Test::RecordedClassMedia::kSharer;
    expected[0].kind = ReplayMediaKind::Sound;
    expected[1].kind = ReplayMediaKind::Camera;
    expected[2].kind = ReplayMediaKind::Screen;
    expected[1].codec = expected[2].codec = ReplayMediaCodec::Vp8;

    QFile published(path);
    QVERIFY(published.open(QIODevice::ReadOnly));
    const std::string all = published.readAll().toStdString();
    ReplayContent content;
    std::string why;
    QVERIFY2(parseReplay(all, &content, &why), why.c_str());
    QVERIFY(content.mediaAt > 0);
    ReplayMedia read;
    QVERIFY2(parseReplayMedia(all, content.mediaAt, content.header.durationMs, &read, &why), why.c_str());
    QCOMPARE(read.streams.size(), size_t(3));
    // The record began between `before` and `after`: its time 0 is where the first sound
    // packet says.
    const qint64 start = firstWallMs + expected[0].packets[0].timeMs - read.streams[0].packets[0].timeMs;
    QVERIFY2(start >= before && start <= after, qPrintable(QStringLiteral("%1 %2 %3").arg(before).arg(start).arg(after)));
    for (ReplayMediaStream& stream : expected) {
        for (ReplayMediaPacket& packet : stream.packets)
            packet.timeMs += uint32_t(firstWallMs - start);
    }
    for (size_t i = 0; i < expected.size(); ++i)
        QCOMPARE(read.streams[i].packets.size(), expected[i].packets.size());
    QVERIFY(all.substr(content.mediaAt) == encodeReplayMedia(expected, content.header.durationMs));

    qInfo("media %.1f MiB, the process grew by %.1f MiB adding it", mediaBytes / 1048576.0, grown / 1048576.0);
    QVERIFY(mediaBytes > 32u << 20);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator keeps freed blocks of its own: the plain build holds the bound.
#else
    QVERIFY2(grown < 16 << 20, qPrintable(QString::number(grown)));
#endif
}

void TstClassRecordingsMedia::leftRecordPublishedAtStart_data()
{
    // What the killed run had added after the room events when it died.
    QTest::addColumn<QString>("media");
    QTest::addColumn<bool>("kept");
    QTest::newRow("none yet") << "none" << false;
    QTest::newRow("cut short") << "half" << false;
    QTest::newRow("all of it") << "whole" << true;
}

// A service killed while its class's sound and pictures were added to the record leaves the
// record unpublished; the next start publishes it as the class's record, with the media only
// when that was whole, and says so.
void TstClassRecordingsMedia::leftRecordPublishedAtStart()
{
    QFETCH(QString, media);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    QProcess child;
    child.setProgram(VX::Test::built(VX_CLASSRECORDINGKILLED_PROGRAM));
    child.setArguments({dir.path()});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    QVERIFY(child.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("adding media")
                                 || child.state() == QProcess::NotRunning,
                             VX::Test::scaledTimeout(20000));
    QCOMPARE(child.state(), QProcess::Running);
    child.kill();
    QVERIFY(child.waitForFinished(VX::Test::scaledTimeout(10000)));

    const QString records = dir.filePath(QStringLiteral("records"));
    const QString part = QDir(records).filePath(QStringLiteral("course-77.rec.part"));
    QVERIFY(QFileInfo::exists(part));
    QVERIFY(!QFileInfo::exists(QDir(records).filePath(QStringLiteral("course-77.rec"))));
    ReplayContent events;
    std::string why;
    QVERIFY2(readReplayFile(QFile::encodeName(part).toStdString(), &events, &why), why.c_str());
    const std::vector<ReplayMediaStream> streams{
        {501, ReplayMediaKind::Sound, ReplayMediaCodec::Opus, {{0, false, "opus-0"}, {20, false, "opus-1"}}}};
    const std::string section = encodeReplayMedia(streams, events.header.durationMs);
    if (media != QLatin1String("none")) {
        QFile file(part);
        QVERIFY(file.open(QIODevice::Append));
        const qint64 length = media == QLatin1String("half") ? qint64(section.size() / 2) : qint64(section.size());
        QCOMPARE(file.write(section.data(), length), length);
    }

    ClassRecordings recordings(records, [](quint32 room) { return room == kRoom ? kCourse : QString(); });
    QStringList lines;
    recordings.setLogger([&lines](const QString& line) { lines << line; });
    QString error;
    QVERIFY2(recordings.prepare(&error), qPrintable(error));
    ClassRecordings::Recording recording;
    QVERIFY2(recordings.recordingOf(kCourse, &recording), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(!recordings.failureOf(kCourse, nullptr));
    QVERIFY(!QFileInfo::exists(part));
    QFile published(recording.path);
    QVERIFY(published.open(QIODevice::ReadOnly));
    const std::string all = published.readAll().toStdString();
    QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(all), QCryptographicHash::Md5).toHex()),
             recording.md5);
    ReplayContent content;
    QVERIFY2(parseReplay(all, &content, &why), why.c_str());
    // The class whole, up to its end.
    QCOMPARE(content.records.size(), events.records.size());
    QCOMPARE(content.records.back().event.kind, RoomEventKind::ClassOver);
    int strokes = 0;
    for (const ReplayRecord& record : content.records)
        strokes += record.event.kind == RoomEventKind::GraphData && record.event.bytes.rfind("stroke ", 0) == 0 ? 1 : 0;
    QCOMPARE(strokes, 3);
    QCOMPARE(content.header.durationMs, events.header.durationMs);
    const QString told = lines.filter(QStringLiteral("left unpublished by the last run")).join(QLatin1Char('\n'));
    if (kept) {
        QVERIFY(content.mediaAt > 0);
        QVERIFY(all.substr(content.mediaAt) == section);
        QVERIFY2(told.contains(QStringLiteral("with its sound and pictures")), qPrintable(lines.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(content.mediaAt, size_t(0));
        QVERIFY2(told.contains(QStringLiteral("without the sound and pictures")), qPrintable(lines.join(QLatin1Char('\n'))));
    }

    // A later start finds it published as it is.
    ClassRecordings again(records, [](quint32 room) { return room == kRoom ? kCourse : QString(); });
    QVERIFY(again.prepare(&error));
    ClassRecordings::Recording second;
    QVERIFY(again.recordingOf(kCourse, &second));
    QCOMPARE(second.md5, recording.md5);
}

// A recording lost on a full disk (its folder a small volume with no room left), where not even
// the file saying why fits, is known lost, and why, by the next start on the still-full disk.
void TstClassRecordingsMedia::lostOnFullDiskKnownAtStart()
{
    VX_SKIP_WITHOUT_MOUNTS();
    QTemporaryDir dir;
    const QString records = dir.filePath(QStringLiteral("records"));
    QVERIFY(QDir().mkpath(records));
    QVERIFY(VX::Test::mountSmallVolume(records, "64k", VX::Test::VolumeStart::KeptAndFull));
    const auto unmount = qScopeGuard([&] { VX::Test::unmountSmallVolume(records); });
    const QString why = QStringLiteral("磁盘空间不足（No space left on device）");
    {
        ClassRecordings recordings(records, [](quint32 room) { return room == kRoom ? kCourse : QString(); });
        QString error;
        QVERIFY2(recordings.prepare(&error), qPrintable(error));
        auto room = std::make_shared<RoomAuthority>(kRoom);
        recordings.roomOpened(kRoom, room);
        room->classOver();
        recordings.roomClosed(kRoom, room);
        QString reason;
        QVERIFY(recordings.failureOf(kCourse, &reason));
        QCOMPARE(reason, why);
    }
    QVERIFY(!QFileInfo::exists(QDir(records).filePath(QStringLiteral("course-77.rec.failed"))));
    ClassRecordings again(records, [](quint32 room) { return room == kRoom ? kCourse : QString(); });
    QString error;
    QVERIFY2(again.prepare(&error), qPrintable(error));
    QString reason;
    QVERIFY(again.failureOf(kCourse, &reason));
    QCOMPARE(reason, why);
    QVERIFY(!again.recordingOf(kCourse, nullptr));
}

VX_MOUNT_TEST_MAIN(QCoreApplication, TstClassRecordingsMedia)
#include "tst_classrecordingsmedia.moc"
