#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ReliableSdk {

// Growable big-endian byte buffer that frames are built into and read from.
class MessageBuffer {
public:
    static constexpr size_t kInitialCapacity = 1024;

    MessageBuffer();

    void reset();

    void write_u16(uint16_t value);
    void write_u32(uint32_t value);
    // A u16 length and then the bytes; false (nothing written) above 65,535 bytes.
    bool write_bytes(const void* data, size_t len);
    void append(const void* data, size_t len);

    // 0 without moving when fewer bytes than needed are left.
    uint16_t read_u16();
    uint32_t read_u32();
    // Copies len unread bytes to dst; false without moving when fewer are left.
    bool read_raw(void* dst, size_t len);

    const uint8_t* data() const { return m_data.data(); }
    size_t length() const { return m_length; }
    size_t capacity() const { return m_data.size(); }
    size_t read_offset() const { return m_read; }
    size_t remaining() const { return m_length - m_read; }

private:
    void reserve_for(size_t extra);

    std::vector<uint8_t> m_data;
    size_t m_read = 0;
    size_t m_length = 0;
};

} // namespace ReliableSdk
