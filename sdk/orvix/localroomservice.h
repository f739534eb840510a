#pragma once

// The in-process room service: rooms living in this process, by room id,
// and the transport that enters them.

#include "sdk/orvix/roomauthority.h"
#include "sdk/orvix/roomtransport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace OrvixSdk {

class LocalRoomService {
public:
    static LocalRoomService& instance();

    // The room of `roomId`, made on first use. Room id 0 is no room.
    std::shared_ptr<RoomAuthority> room(uint32_t roomId);
    std::shared_ptr<RoomAuthority> findRoom(uint32_t roomId) const;
    // Forgets every room; members still inside keep theirs until they leave.
    void reset();

    std::unique_ptr<IRoomTransport> makeTransport();

private:
    LocalRoomService() = default;

    mutable std::mutex m_mutex;
    std::map<uint32_t, std::shared_ptr<RoomAuthority>> m_rooms;
};

// A member's connection to a room of the in-process service.
class InProcessTransport : public IRoomTransport {
public:
    explicit InProcessTransport(LocalRoomService& service);
    ~InProcessTransport() override;

    int connect(const RoomParam& param, IRoomSink* sink) override;
    int disconnect() override;
    bool isConnected() const override;
    uint32_t roomId() const override;
    uint32_t uid() const override;
    std::string courseId() const override;

    int userControl(int op, uint32_t uid, uint32_t mask) override;
    int kvSet(uint32_t key, const std::string& value) override;
    int kvDelete(uint32_t key) override;
    int kvGet(uint32_t key, std::string* value) const override;
    int kvGetAll(std::map<uint32_t, std::string>* entries) const override;
    int sendCtrl(uint32_t dst, unsigned short priv, const std::string& bytes) override;
    int sendChat(uint32_t dst, unsigned short priv, const std::string& bytes, uint32_t senderGroup) override;
    int sendGraph(bool keep, const std::string& bytes) override;
    int requestAtomicIds(unsigned char type, unsigned int count) override;
    int setPublishing(unsigned char picture, bool on) override;
    bool carriesPictures() const override { return true; }
    int sendVideo(unsigned char picture, int width, int height, const std::string& packed) override;

    int memberInfo(uint32_t uid, UserInfo* out) const override;
    int otherMembers(std::map<uint32_t, UserInfo>* out) const override;
    int memberIds(std::list<uint32_t>* out) const override;
    int groups(std::map<int, std::string>* out) const override;
    int stageSeatCount() const override;

private:
    struct Session {
        std::shared_ptr<RoomAuthority> room;
        uint32_t uid = 0;
        IRoomSink* sink = nullptr;
        std::string courseId;
    };
    Session session() const;

    LocalRoomService& m_service;
    mutable std::mutex m_mutex;
    Session m_session;
};

} // namespace OrvixSdk
