#pragma once

// A member's connection to a room port that speaks the room protocol itself: frames sent as
// bytes, the answers read back with a deadline, the hello and the resume spelled out.

#include "testtime.h"

#include "sdk/orvix/roomframe.h"
#include "sdk/orvix/roomsocket.h"

#include <QDeadlineTimer>

#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace VX {
namespace Test {

class RawRoomPeer {
public:
    // `roomId` is the room the hello and the resume name.
    explicit RawRoomPeer(uint16_t port, uint32_t roomId = 0)
        : m_roomId(roomId)
    {
        OrvixSdk::ConnectOutcome outcome;
        m_fd = OrvixSdk::connectTcp("127.0.0.1", port, 3000, &outcome);
    }
    ~RawRoomPeer() { OrvixSdk::closeSocket(m_fd); }
    RawRoomPeer(const RawRoomPeer&) = delete;
    RawRoomPeer& operator=(const RawRoomPeer&) = delete;

    bool send(const std::string& bytes) const
    {
        return m_fd >= 0 && ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // The next frame of `kind`, the others read past; false when none came or it closed first.
    bool next(OrvixSdk::RoomFrameKind kind, OrvixSdk::RoomFrame* out, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(scaledTimeout(timeoutMs));
        while (!deadline.hasExpired()) {
            OrvixSdk::RoomFrame frame;
            while (m_decoder.next(&frame)) {
                if (frame.kind == kind) {
                    *out = frame;
                    return true;
                }
            }
            if (m_closed)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                m_closed = true;
            else
                m_decoder.feed(chunk, size_t(n));
        }
        return false;
    }
    // Whether the other end closed the connection within the time.
    bool closed(int timeoutMs = 5000)
    {
        OrvixSdk::RoomFrame ignored;
        while (!m_closed && next(OrvixSdk::RoomFrameKind::ResumeAnswer, &ignored, timeoutMs)) {
        }
        return m_closed;
    }
    // The hello's result (-1 when no answer came); the link token of an entry.
    int enter(uint32_t uid, const std::string& ticket, std::string* linkToken = nullptr)
    {
        OrvixSdk::HelloRequest hello;
        hello.roomId = m_roomId;
        hello.uid = uid;
        hello.ticket = ticket;
        OrvixSdk::RoomFrame frame;
        OrvixSdk::HelloAnswer answer;
        if (!send(OrvixSdk::encodeHello(hello)) || !next(OrvixSdk::RoomFrameKind::HelloAnswer, &frame)
            || !OrvixSdk::decodeHelloAnswer(frame, &answer))
            return -1;
        if (linkToken)
            *linkToken = answer.linkToken;
        return int(answer.result);
    }
    // The resume's result (-1 when no answer came).
    int resume(uint32_t uid, const std::string& ticket, const std::string& linkToken)
    {
        OrvixSdk::ResumeRequest resume;
        resume.roomId = m_roomId;
        resume.uid = uid;
        resume.ticket = ticket;
        resume.linkToken = linkToken;
        resume.attempt = 1;
        OrvixSdk::RoomFrame frame;
        OrvixSdk::ResumeAnswer answer;
        if (!send(OrvixSdk::encodeResume(resume)) || !next(OrvixSdk::RoomFrameKind::ResumeAnswer, &frame)
            || !OrvixSdk::decodeResumeAnswer(frame, &answer))
            return -1;
        return int(answer.result);
    }

private:
    uint32_t m_roomId = 0;
    int m_fd = -1;
    bool m_closed = false;
    OrvixSdk::RoomFrameDecoder m_decoder{OrvixSdk::RoomFrameDirection::ToMember};
};

} // namespace Test
} // namespace VX
