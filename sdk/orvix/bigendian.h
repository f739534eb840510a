/*
 * Appends fixed-width integers to a string, most significant byte first, and reads them back
 * through a cursor that moves forward to a fixed end. Fields carry no tags or lengths, so they
 * must be read in the order and widths in which they were written. A read checks the bytes left
 * before touching the buffer; when too few remain, it returns false and leaves both position and
 * output unchanged.
 */
#pragma once

// Big-endian integers written to and read from byte buffers, as the record files hold them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace OrvixSdk {

inline void putU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }

inline void putU16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

inline void putU32(std::string& out, uint32_t v)
{
    // 0x01020304 goes out as 01 02 03 04, with shift at 24, 16, 8 and 0. The counter must be
    // signed, as the loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(v >> shift));
}

inline void putU64(std::string& out, uint64_t v)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(v >> shift));
}

// Reads from [pos, end) of a buffer, never past end.
class BigEndianReader {
public:
    explicit BigEndianReader(const std::string& bytes) : BigEndianReader(bytes, 0, bytes.size()) {}
    // Keeps a pointer, not a copy, so the buffer must outlive the reader unmodified. pos must not
    // exceed end, since left() subtracts unsigned values.
    BigEndianReader(const std::string& bytes, size_t pos, size_t end) : m_bytes(bytes.data()), m_pos(pos), m_end(end) {}
    BigEndianReader(const char* data, size_t size) : m_bytes(data), m_pos(0), m_end(size) {}

    size_t left() const { return m_end - m_pos; }
    size_t pos() const { return m_pos; }

    bool u8(uint8_t* v)
    {
        if (left() < 1)
            return false;
        *v = byte(0);
        m_pos += 1;
        return true;
    }
    bool u16(uint16_t* v)
    {
        if (left() < 2)
            return false;
        *v = static_cast<uint16_t>((byte(0) << 8) | byte(1));
        m_pos += 2;
        return true;
    }
    bool u32(uint32_t* v)
    {
        if (left() < 4)
            return false;
        *v = (uint32_t(byte(0)) << 24) | (uint32_t(byte(1)) << 16) | (uint32_t(byte(2)) << 8) | byte(3);
        m_pos += 4;
        return true;
    }
    bool u64(uint64_t* v)
    {
        uint32_t high = 0, low = 0;
        // Checking for all 8 bytes first keeps a short buffer from losing 4 to the high half.
        if (left() < 8 || !u32(&high) || !u32(&low))
            return false;
        *v = (uint64_t(high) << 32) | low;
        return true;
    }
    bool take(size_t n, std::string* out)
    {
        if (left() < n)
            return false;
        out->assign(m_bytes + m_pos, n);
        m_pos += n;
        return true;
    }
    bool skip(size_t n)
    {
        if (left() < n)
            return false;
        m_pos += n;
        return true;
    }

private:
    // Plain char may be signed; without the cast 0xff would widen to 0xffffffff and swamp the
    // other ORed bytes.
    uint32_t byte(size_t i) const { return static_cast<unsigned char>(m_bytes[m_pos + i]); }

    const char* const m_bytes;
    size_t m_pos;
    const size_t m_end;
};

} // namespace OrvixSdk
