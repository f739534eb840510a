/*
 * Builds and reads frames in one growing byte array, high byte first. Writes go to the end at
 * m_length and reads advance m_read, which stays at or below m_length. A buffer has to be reset
 * before it takes a new frame; its storage keeps the size it has grown to.
 */
#include "messagebuffer.h"

#include <cstring>

namespace ReliableSdk {

MessageBuffer::MessageBuffer()
    : m_data(kInitialCapacity, 0)
{
}

void MessageBuffer::reset()
{
    m_read = 0;
    m_length = 0;
}

void MessageBuffer::reserve_for(size_t extra)
{
    // Doubles until the free tail holds extra bytes: with 1,000 of 1,024 used, 100 more need
    // 2,048. Growth may move the storage, so pointers taken from data() may not survive a write.
    size_t capacity = m_data.size();
    while (capacity - m_length < extra)
        capacity *= 2;
    if (capacity != m_data.size())
        m_data.resize(capacity, 0);
}

void MessageBuffer::write_u16(uint16_t value)
{
    const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    append(bytes, sizeof(bytes));
}

void MessageBuffer::write_u32(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    append(bytes, sizeof(bytes));
}

bool MessageBuffer::write_bytes(const void* data, size_t len)
{
    if (len > 0xFFFF || (len > 0 && !data))
        return false;
    write_u16(uint16_t(len));
    append(data, len);
    return true;
}

void MessageBuffer::append(const void* data, size_t len)
{
    if (len == 0 || !data)
        return;
    reserve_for(len);
    std::memcpy(m_data.data() + m_length, data, len);
    m_length += len;
}

// A returned 0 can be a real value or a shortage; only remaining(), asked beforehand, tells them
// apart.
uint16_t MessageBuffer::read_u16()
{
    if (remaining() < 2)
        return 0;
    const uint8_t* p = m_data.data() + m_read;
    m_read += 2;
    return uint16_t((p[0] << 8) | p[1]);
}

uint32_t MessageBuffer::read_u32()
{
    if (remaining() < 4)
        return 0;
    const uint8_t* p = m_data.data() + m_read;
    m_read += 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool MessageBuffer::read_raw(void* dst, size_t len)
{
    if (remaining() < len || (len > 0 && !dst))
        return false;
    if (len > 0)
        std::memcpy(dst, m_data.data() + m_read, len);
    m_read += len;
    return true;
}

} // namespace ReliableSdk
