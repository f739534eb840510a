// A class recorded with a long class's media (recordedclassmedia.h) in a process of its own,
// so a test can measure what adding the media to its record costs in memory. Argument: a
// folder to work in. Prints "window BEFORE AFTER FIRST" (the wall clock in ms before and after
// the record began, and the first file's start), "grown BYTES" (the peak resident memory
// while the media went into the record, over what was resident before) and "path FILE" (the
// published record).

#include "localservice/recording/classrecordings.h"

#include "processstatus.h"
#include "recordedclassmedia.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

class Quiet : public OrvixSdk::IRoomSink {
public:
    void deliver(const OrvixSdk::RoomEvent&) override {}
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    const QDir work(QString::fromLocal8Bit(argv[1]));
    const QString mediaFolder = work.filePath(QStringLiteral("media"));
    constexpr quint32 kRoom = 77;
    const QString course = QStringLiteral("course-77");
    LocalService::ClassRecordings recordings(work.filePath(QStringLiteral("records")),
                                             [&](quint32 room) { return room == kRoom ? course : QString(); });
    QString error;
    if (!recordings.prepare(&error) || !QDir().mkpath(mediaFolder)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 3;
    }
    recordings.setMediaSource([&](quint32) {
        return LocalService::RecordedMedia{mediaFolder, VX::Test::RecordedClassMedia::kRoom};
    });
    auto room = std::make_shared<OrvixSdk::RoomAuthority>(kRoom);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    recordings.roomOpened(kRoom, room);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    Quiet sink;
    OrvixSdk::UserInfo teacher;
    teacher.uid = VX::Test::RecordedClassMedia::kTeacher;
    teacher.nick_name = "teacher";
    room->join(teacher, &sink);

    // The files are written a packet at a time, as the server does.
    const qint64 firstWallMs = after + 20;
    QFile file;
    bool written = true;
    VX::Test::RecordedClassMedia media;
    media.file = [&](const QString& name, const std::string& header) {
        file.close();
        file.setFileName(QDir(mediaFolder).filePath(name));
        const std::string head = VX::Test::RecordedClassMedia::fileHead(header);
        written = written && file.open(QIODevice::WriteOnly) && file.write(head.data(), qint64(head.size())) == qint64(head.size());
    };
    media.packet = [&](uint32_t sinceFirstMs, const std::string& rtp) {
        const std::string bytes = VX::Test::RecordedClassMedia::filePacket(sinceFirstMs, rtp);
        written = written && file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
    };
    media.expected = [](size_t, const OrvixSdk::ReplayMediaPacket&) {};
    media.make(firstWallMs);
    file.close();
    if (!written)
        return 4;
    // The class lasts past its last packet.
    const qint64 end = firstWallMs + 2 * VX::Test::RecordedClassMedia::kSpanMs + 200;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(0, end - QDateTime::currentMSecsSinceEpoch())));
    room->classOver();

    // From here the peak counts afresh.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 5;
    clear.close();
    const qint64 resident = processStatusBytes(QStringLiteral("self"), "VmRSS");
    recordings.roomClosed(kRoom, room);
    if (!recordings.waitFinished(course, 120000))
        return 6;
    const qint64 peak = processStatusBytes(QStringLiteral("self"), "VmHWM");
    LocalService::ClassRecordings::Recording recording;
    if (resident <= 0 || peak <= 0 || !recordings.recordingOf(course, &recording))
        return 7;
    std::printf("window %lld %lld %lld\n", before, after, firstWallMs);
    std::printf("grown %lld\n", peak - resident);
    std::printf("path %s\n", qPrintable(recording.path));
    return 0;
}
