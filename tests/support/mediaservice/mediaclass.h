#pragma once

// The class most media tests meet in: a sound server of the test's own with the null sinks the
// test names, the local service with its media server in the test's private network, members
// signed in and entered through their room connections, each with its grant, and the media
// engine. Header-only; the including test links vx_privatenetwork, vx_mediaservice,
// vx_pulseserver and orvix_sdk.

#include "mediaserviceprocess.h"
#include "mediatestsupport.h"
#include "privatenetworktest.h"
#include "pulseserver.h"

#include "sdk/orvix/mediaengine.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

namespace VX::Test {

// A demo account of the local service.
struct MediaAccount {
    const char* phone;
    const char* password;
    quint32 uid;
};

namespace DemoClass {
constexpr quint32 kAssistant = 10002;
constexpr quint32 kStudent = 20002; // in the maths and the rewards class
constexpr MediaAccount kTeacherAccount {"13800000001", "teach1234", kTeacher};
constexpr MediaAccount kAssistantAccount {"13800000002", "assist1234", kAssistant};
constexpr MediaAccount kStudentAccount {"13800000012", "learn1234", kStudent};
} // namespace DemoClass

// Who enters which class; an account entering twice is signed in once.
struct MediaSeat {
    MediaAccount account;
    quint32 room = DemoClass::kMathsRoom;
};

class MediaClass {
public:
    MediaClass() = default;
    ~MediaClass() { stop(); }
    MediaClass(const MediaClass&) = delete;
    MediaClass& operator=(const MediaClass&) = delete;

    // Starts the sound server with `sinks`, the service and the engine, and enters each seat
    // in order. Empty once all are in; otherwise the step that failed.
    QString start(const QStringList& sinks, const std::vector<MediaSeat>& seats)
    {
        if (!m_pulse.start())
            return QStringLiteral("no sound server: %1").arg(m_pulse.lastError());
        for (const QString& sink : sinks) {
            if (!m_pulse.addNullSink(sink))
                return QStringLiteral("no sink %1: %2").arg(sink, m_pulse.lastError());
        }
        if (!m_service.start(mediaServiceArguments()))
            return QStringLiteral("the service did not start: %1").arg(m_service.banner());
        for (const MediaSeat& seat : seats) {
            const QString entered = enter(seat);
            if (!entered.isEmpty())
                return entered;
        }
        std::string why;
        m_engine = OrvixSdk::mediaEngine(&why);
        return m_engine ? QString() : QStringLiteral("no media engine: %1").arg(QString::fromStdString(why));
    }

    // The members leave, then the service and the sound server stop.
    void stop()
    {
        for (auto it = m_members.rbegin(); it != m_members.rend(); ++it)
            (*it)->member.leave();
        m_members.clear();
        m_service.stop();
        m_pulse.stop();
    }

    PulseServer& pulse() { return m_pulse; }
    MediaServiceProcess& service() { return m_service; }
    const MediaServiceProcess& service() const { return m_service; }
    OrvixSdk::IMediaEngine* engine() const { return m_engine; }

    // The member `uid` entered in `room`, and its grant; the test's own mistake ends it when
    // there is none.
    MediaRoomMember& member(quint32 uid, quint32 room = DemoClass::kMathsRoom) { return seated(uid, room).member; }
    const OrvixSdk::MediaGrant& grant(quint32 uid, quint32 room = DemoClass::kMathsRoom)
    {
        return seated(uid, room).member.grant();
    }

private:
    struct Seated {
        quint32 uid = 0;
        quint32 room = 0;
        MediaSignIn signIn;
        MediaRoomMember member;
    };

    QString enter(const MediaSeat& seat)
    {
        MediaSignIn signIn;
        for (const auto& other : m_members) {
            if (other->uid == seat.account.uid)
                signIn = other->signIn;
        }
        if (signIn.uid == 0) {
            signIn = m_service.signIn(QLatin1String(seat.account.phone), QLatin1String(seat.account.password));
            if (signIn.uid != seat.account.uid)
                return QStringLiteral("%1 signed in as uid %2, not %3")
                    .arg(QLatin1String(seat.account.phone))
                    .arg(signIn.uid)
                    .arg(seat.account.uid);
        }
        auto seated = std::make_unique<Seated>();
        seated->uid = signIn.uid;
        seated->room = seat.room;
        seated->signIn = signIn;
        const QString entered = seated->member.enter(m_service, signIn, seat.room);
        if (!entered.isEmpty())
            return QStringLiteral("%1 in room %2: %3").arg(signIn.uid).arg(seat.room).arg(entered);
        m_members.push_back(std::move(seated));
        return QString();
    }

    Seated& seated(quint32 uid, quint32 room)
    {
        for (const auto& one : m_members) {
            if (one->uid == uid && one->room == room)
                return *one;
        }
        qFatal("no member %u entered room %u", uid, room);
    }

    PulseServer m_pulse;
    MediaServiceProcess m_service;
    OrvixSdk::IMediaEngine* m_engine = nullptr;
    std::vector<std::unique_ptr<Seated>> m_members;
};

} // namespace VX::Test
