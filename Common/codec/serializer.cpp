/*
 * Implements the out-of-line reads and writes of BufferSerializer. Writes also claim their bytes
 * through read(), so every write is range-checked and advances the cursor, and a write that does
 * not fit throws before any byte changes. Integers pass through conv_enc_any under m_fConv, and
 * strings carry a length prefix of 1, 2 or 4 bytes.
 */
#include "Common/codec/serializer.h"

#include <cstring>

namespace Utils {

Serializer::exception::exception(const std::string& message) : errorMessage(message) {}
// Only the message is kept; the location arguments are accepted and dropped.
Serializer::exception::exception(const std::string& message, const void*, Pos, Pos)
    : errorMessage(message)
{
}
Serializer::exception::exception(const std::string& message, const void*, Pos, Pos, Pos)
    : errorMessage(message)
{
}

// The overrun error therefore carries an empty message.
void Serializer::overrun(Pos count) const { throw exception("", m_buf, m_size, m_pos, count); }

template <typename T>
void BufferSerializer::writeSwapped(T v)
{
    v = conv_enc_any(v, m_fConv);
    // The slot is reserved, and checked, before the copy, so a full buffer throws with nothing
    // written.
    std::memcpy(read(sizeof(T)), &v, sizeof(T));
}

size_t BufferSerializer::read_string_size(size_t _sizeoflength)
{
    switch (_sizeoflength) {
    case 1:
        return read_uint8();
    case 2:
        return read_uint16();
    case 4:
        return read_uint32();
    default:
        // Any other width reads no prefix and gives length 0.
        return 0;
    }
}

void BufferSerializer::read_buffer(char* s, size_t s_len)
{
    const unsigned char* at = read(s_len);
    // The copy is skipped for length 0, where read() may return a null pointer from a range never
    // set.
    if (s_len)
        std::memcpy(s, at, s_len);
}

bool BufferSerializer::read_string(std::string& s, size_t _sizeoflength)
{
    size_t len = read_string_size(_sizeoflength);
    // Tested before read(), so a short input returns false with `s` unchanged instead of throwing.
    if (!has(len))
        return false;
    s.assign(reinterpret_cast<const char*>(read(len)), len);
    return true;
}

bool BufferSerializer::read_string(char* s, size_t capacity, size_t _sizeoflength)
{
    size_t len = read_string_size(_sizeoflength);
    // Only `len` bytes are copied; no terminator is added to `s`.
    if (len > capacity || !has(len))
        return false;
    read_buffer(s, len);
    return true;
}

std::string BufferSerializer::read_string(size_t _sizeoflength)
{
    std::string s;
    // The result is ignored, so a failed read gives an empty string.
    read_string(s, _sizeoflength);
    return s;
}

void BufferSerializer::write(const void* data, Pos count)
{
    unsigned char* at = read(count);
    if (count)
        std::memcpy(at, data, count);
}

void BufferSerializer::write_int8(int8_t v) { *read(1) = static_cast<unsigned char>(v); }
void BufferSerializer::write_uint8(uint8_t v) { *read(1) = v; }
void BufferSerializer::write_int16(int16_t v) { writeSwapped(v); }
void BufferSerializer::write_uint16(uint16_t v) { writeSwapped(v); }
void BufferSerializer::write_int32(int32_t v) { writeSwapped(v); }
void BufferSerializer::write_uint32(uint32_t v) { writeSwapped(v); }
void BufferSerializer::write_int64(int64_t v) { writeSwapped(v); }
void BufferSerializer::write_uint64(uint64_t v) { writeSwapped(v); }
void BufferSerializer::write_float(float v) { write(&v, sizeof v); }
void BufferSerializer::write_double(double v) { write(&v, sizeof v); }

void BufferSerializer::write_string(const std::string& s, size_t _sizeoflength)
{
    write_string(s.data(), s.size(), _sizeoflength);
}

void BufferSerializer::write_string(const char* s, size_t _sizeoflength)
{
    write_string(std::string(s), _sizeoflength);
}

void BufferSerializer::write_string(const char* s, size_t len, size_t _sizeoflength)
{
    switch (_sizeoflength) {
    case 1:
        write_uint8(static_cast<uint8_t>(len));
        break;
    case 2:
        write_uint16(static_cast<uint16_t>(len));
        break;
    case 4:
        write_uint32(static_cast<uint32_t>(len));
        break;
    default:
        // An unsupported width writes neither a prefix nor any bytes.
        return;
    }
    write(static_cast<const void*>(s), static_cast<Pos>(len));
}

}  // namespace Utils
