#pragma once

// What the media tests share: the log of the room library and its media engine, kept for
// failure messages and checks (librarylog.h), and a member's media grant read from a
// room-connect answer, signalling on the member's own room connection. Header-only; the
// including test links orvix_sdk.

#include "librarylog.h"
#include "mediaserviceprocess.h"
#include "soundprobe.h"

#include "testtime.h"

#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/networkroomtransport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QtTest>

#include <atomic>
#include <string>

namespace VX::Test {

// The class the media tests meet in, as the local service's demo data has it.
namespace DemoClass {
constexpr quint32 kMathsRoom = 880001;
constexpr quint32 kRewardsRoom = 880004;
constexpr quint32 kTeacher = 10001;
} // namespace DemoClass

// Whether a sink's monitor gets above `threshold` (or below it) within `ms`; by default the
// student's speaker of the media tests.
inline bool speakerWithin(const QString& monitor, PeakCheck check, int threshold, int ms)
{
    return waitForPeak(monitor, QString(), check, threshold, ms);
}
inline bool speakerWithin(PeakCheck check, int threshold, int ms)
{
    return speakerWithin(QStringLiteral("studentspeaker.monitor"), check, threshold, ms);
}

// The engine's log callback, into the same log; `prefix` tells apart the lines of the test's
// own streams.
inline OrvixSdk::MediaLog testLog(const std::string& prefix = std::string())
{
    return [prefix](int level, const std::string& text) { captureLog(level, (prefix + text).c_str()); };
}

// The "media" object of a room-connect answer as the library's grant; a "room" grant signals
// only once a room connection's channel is put in (MediaRoomMember).
inline OrvixSdk::MediaGrant grantOf(const QJsonObject& answer)
{
    const QJsonObject media = answer.value(QLatin1String("media")).toObject();
    OrvixSdk::MediaGrant grant;
    grant.address = media.value(QLatin1String("address")).toString().toStdString();
    grant.room = quint64(media.value(QLatin1String("room")).toDouble());
    grant.token = media.value(QLatin1String("token")).toString().toStdString();
    for (const QJsonValue& server : media.value(QLatin1String("ice_servers")).toArray())
        grant.iceServers.push_back(server.toObject().value(QLatin1String("urls")).toString().toStdString());
    return grant;
}

// A member as the media engine sees it: its room connection, entered with the ticket of its
// room-connect answer, and the grant of that answer signalling through it. Leaves when it goes.
class MediaRoomMember : private OrvixSdk::IRoomSink {
public:
    ~MediaRoomMember() override { leave(); }

    // The member signed in as `who` enters `room` of `service`: empty once in, otherwise why not.
    QString enter(MediaServiceProcess& service, const MediaSignIn& who, quint32 room)
    {
        return enter(who.uid, room, service.roomConnect(who, room));
    }

    // Signs in to `service` with `phone` and `password`, then enters `room`: empty once in,
    // otherwise why not. `who`, when given, gets the sign-in.
    QString enter(MediaServiceProcess& service, const QString& phone, const QString& password, quint32 room,
        MediaSignIn* who = nullptr)
    {
        const MediaSignIn signIn = service.signIn(phone, password);
        if (who)
            *who = signIn;
        const QString entered = enter(service, signIn, room);
        return entered.isEmpty() ? entered : QStringLiteral("%1 (signed in as %2)").arg(entered, phone);
    }

    // Empty once it is in the room; otherwise why not.
    QString enter(quint32 uid, quint32 room, const QJsonObject& answer)
    {
        leave();
        m_grant = grantOf(answer);
        OrvixSdk::RoomParam param;
        param.uid = uid;
        param.room_id = room;
        param.connection_string = answer.value(QLatin1String("data")).toString().toStdString();
        param.nick_name = "member";
        m_result = -1;
        if (m_grant.address != "room")
            return QStringLiteral("the answer's media grant is not the room's: %1")
                .arg(QString::fromStdString(m_grant.address));
        const int rc = m_transport.connect(param, this);
        if (rc != OrvixSdk::RESULT_OK)
            return QStringLiteral("connect gave %1").arg(rc);
        if (!QTest::qWaitFor([this] { return m_result.load() >= 0; }, scaledTimeout(10000)))
            return QStringLiteral("not connected in time");
        if (m_result.load() != OrvixSdk::RESULT_OK)
            return QStringLiteral("entry refused: %1").arg(m_result.load());
        m_grant.channel = m_transport.mediaChannel();
        return QString();
    }

    // Leaves the room: the grant's streams lose their signalling.
    void leave() { m_transport.disconnect(); }

    const OrvixSdk::MediaGrant& grant() const { return m_grant; }
    bool inRoom() const { return m_transport.isConnected(); }
    // The member's own requests to the room (a host's control of the others).
    OrvixSdk::NetworkRoomTransport& room() { return m_transport; }

private:
    void deliver(const OrvixSdk::RoomEvent& event) override
    {
        if (event.kind == OrvixSdk::RoomEventKind::Connect)
            m_result.store(int(event.a));
    }

    OrvixSdk::NetworkRoomTransport m_transport;
    OrvixSdk::MediaGrant m_grant;
    std::atomic<int> m_result {-1};
};

} // namespace VX::Test
