// A class's record being finished in a process of its own, for a test to kill: the room is
// recorded (the teacher in, three strokes), the class is over, and the sound and pictures are
// being added when it prints "adding media" (the media source never comes back). Argument: a
// folder to work in.

#include "localservice/recording/classrecordings.h"

#include <QDir>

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
    constexpr quint32 kRoom = 77;
    const QString course = QStringLiteral("course-77");
    LocalService::ClassRecordings recordings(work.filePath(QStringLiteral("records")),
                                             [&](quint32 room) { return room == kRoom ? course : QString(); });
    QString error;
    if (!recordings.prepare(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 3;
    }
    recordings.setMediaSource([](quint32) -> LocalService::RecordedMedia {
        std::printf("adding media\n");
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    });
    auto room = std::make_shared<OrvixSdk::RoomAuthority>(kRoom);
    recordings.roomOpened(kRoom, room);
    Quiet sink;
    OrvixSdk::UserInfo teacher;
    teacher.uid = 501;
    teacher.nick_name = "teacher";
    room->setIdentity(teacher.uid, OrvixSdk::IDENTITY_TEACHER);
    room->join(teacher, &sink);
    for (int i = 0; i < 3; ++i)
        room->sendGraph(teacher.uid, &sink, true, "stroke " + std::to_string(i));
    room->classOver();
    recordings.roomClosed(kRoom, room);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
