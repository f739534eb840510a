// A class's record with the media server's files of that class: at class over
// (or when everything is finished at service stop) the files in the folder the
// media source names become the record's media section on the record's clock,
// the folder goes, and the published file and its MD5 hold it all. Without
// usable files the record keeps its room events alone.

#include "testenvironment.h"

#include "localservice/recording/classrecordings.h"

#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/replaymedia.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using LocalService::ClassRecordings;
using LocalService::RecordedMedia;
using namespace OrvixSdk;

namespace {

constexpr quint32 kRoom = 77;
const QString kCourse = QStringLiteral("course-77");

void put(std::string& out, uint64_t v, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(char(v >> shift));
}

// A sound recording of the media server: Opus packets every 20 ms from `firstWallMs`.
std::string soundFile(qint64 firstWallMs, int packets)
{
    const std::string json = QStringLiteral("{\"t\": \"a\", \"c\": \"opus\", \"s\": %1, \"u\": %2}")
                                 .arg(firstWallMs * 1000 - 1000)
                                 .arg(firstWallMs * 1000)
                                 .toStdString();
    std::string out = "MJR00002";
    put(out, json.size(), 2);
    out += json;
    for (int i = 0; i < packets; ++i) {
        std::string rtp;
        put(rtp, 0x80, 1);
        put(rtp, 111, 1);
        put(rtp, i, 2);
        put(rtp, i * 960, 4);
        put(rtp, 0x1234, 4);
        rtp += "opus-" + std::to_string(i);
        out += "MEET";
        put(out, i * 20, 4);
        put(out, rtp.size(), 2);
        out += rtp;
    }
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

QTEST_GUILESS_MAIN(TstClassRecordingsMedia)
#include "tst_classrecordingsmedia.moc"
