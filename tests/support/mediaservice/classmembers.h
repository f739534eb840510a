#pragma once

// Members of a class in the media tests: one in a process of its own (vx_mediamember), and the
// room library in the test's own process entering the class. Header-only; the including test
// links vx_orvixdriver and orvix_sdk and defines VX_MEDIAMEMBER_PROGRAM.

#include "testpaths.h"
#include "testtime.h"
#include "mediatestsupport.h"
#include "orvixeventrecorder.h"

#include "sdk/orvix/orvixsdk.h"

#include <QByteArray>
#include "childprocess.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <string>

namespace VX::Test {

// A member process: it enters the class, opens a microphone and, asked, its generated camera,
// says what it did a line each on its standard output, and stays until its standard input
// closes. Ended when this goes.
class MediaMemberProcess {
public:
    MediaMemberProcess() { m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    ~MediaMemberProcess() { end(); }
    MediaMemberProcess(const MediaMemberProcess&) = delete;
    MediaMemberProcess& operator=(const MediaMemberProcess&) = delete;

    // `mic` is a sound server source, or "-" for none; `extra` "camera" sends the camera too.
    bool start(quint32 uid, quint32 room, const QString& connection, const QString& mic,
        const QString& extra = QString())
    {
        QStringList arguments {QString::number(uid), QString::number(room), connection, mic};
        if (!extra.isEmpty())
            arguments << extra;
        m_process.start(VX::Test::built(VX_MEDIAMEMBER_PROGRAM), arguments);
        return m_process.waitForStarted(5000);
    }

    // Whether it has said `line` so far.
    bool said(const QByteArray& line)
    {
        m_said += m_process.readAllStandardOutput();
        return m_said.contains(line);
    }

    // Until it says `line` or ends; whether it said it.
    bool waitFor(const QByteArray& line, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return said(line) || m_process.state() == QProcess::NotRunning; },
                   scaledTimeout(timeoutMs))
            && said(line);
    }

    // Commands, a line each.
    void write(const QByteArray& lines) { m_process.write(lines); }

    QProcess::ProcessState state() const { return m_process.state(); }

    // Closes its input; true when it ends by itself, otherwise it is killed.
    bool end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.closeWriteChannel();
        if (m_process.waitForFinished(10000))
            return true;
        m_process.kill();
        m_process.waitForFinished(5000);
        return false;
    }

private:
    VX::Test::ChildProcess m_process;
    QByteArray m_said;
};

// Who enters the class through the room library, and on which sound devices (none where empty).
struct ClassSeat {
    quint32 uid = 0;
    quint32 room = 0;
    std::string connection;
    std::string nickName;
    std::string mic;
    std::string speaker;
};

// Initialises `frame` with the shared log and `events`, selects the seat's devices and enters
// the class until it is connected. Empty when it did; otherwise the step that failed.
inline QString enterClass(OrvixSdk::IZoneFrame* frame, OrvixEventRecorder* events, const ClassSeat& seat)
{
    if (!frame)
        return QStringLiteral("no room object");
    int result = frame->Init(events, captureLog, events, 1);
    if (result != OrvixSdk::RESULT_OK)
        return QStringLiteral("Init gave %1").arg(result);
    if (!seat.mic.empty() && (result = frame->SelectMic(seat.mic.c_str(), int(seat.mic.size()))) != OrvixSdk::RESULT_OK)
        return QStringLiteral("SelectMic gave %1").arg(result);
    if (!seat.speaker.empty()
        && (result = frame->SelectSpeaker(seat.speaker.c_str(), int(seat.speaker.size()))) != OrvixSdk::RESULT_OK)
        return QStringLiteral("SelectSpeaker gave %1").arg(result);
    OrvixSdk::RoomParam param;
    param.uid = seat.uid;
    param.room_id = seat.room;
    param.connection_string = seat.connection;
    param.nick_name = seat.nickName;
    if ((result = frame->EnterRoom(param)) != OrvixSdk::RESULT_OK)
        return QStringLiteral("EnterRoom gave %1").arg(result);
    if (!events->waitFor("on_connect_notify", 10000))
        return QStringLiteral("not connected: %1").arg(logged().right(2000));
    return QString();
}

// The process's room object for one test: left, uninitialised and destroyed however the test
// ends.
class ClassFrame {
public:
    ClassFrame() : m_frame(OrvixSdk::create_zone_frame()) {}
    ~ClassFrame() { leave(); }
    ClassFrame(const ClassFrame&) = delete;
    ClassFrame& operator=(const ClassFrame&) = delete;

    OrvixSdk::IZoneFrame* get() const { return m_frame; }
    OrvixSdk::IZoneFrame* operator->() const { return m_frame; }
    // Empty when it entered the class; otherwise the step that failed.
    QString enter(OrvixEventRecorder* events, const ClassSeat& seat) { return enterClass(m_frame, events, seat); }
    void leave()
    {
        if (!m_frame)
            return;
        m_frame->LeaveRoom();
        m_frame->Uninit();
        OrvixSdk::destroy_zone_frame();
        m_frame = nullptr;
    }

private:
    OrvixSdk::IZoneFrame* m_frame;
};

// Whether the library has told of `uid` entering the room.
inline bool userAdded(const OrvixEventRecorder& events, quint32 uid)
{
    for (const OrvixCall& call : events.named("on_add_user")) {
        if (call.user.uid == uid)
            return true;
    }
    return false;
}

} // namespace VX::Test
