// A cursor over a caller-owned byte range, every access tested against the range.
// The term buffer keeps one (big-endian) as its read and write position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Utils {

// Holds an unowned range and a position; get() and read() test each access, and subclasses supply
// the encodings on top of them.
class Serializer {
public:
    typedef unsigned long long Pos;
    typedef void* pvoid;

    // The overrun error. It deliberately derives from nothing, so that a handler for the
    // standard exceptions does not swallow a request that ended too early.
    class exception {
    public:
        explicit exception(const std::string& message);
        exception(const std::string& message, const void* data, Pos size, Pos pos);
        exception(const std::string& message, const void* at, Pos size, Pos pos, Pos count);
        const std::string& GetErrorMessage() const { return errorMessage; }
        std::string& GetErrorMessage() { return errorMessage; }

        std::string errorMessage;
    };

    Serializer() = default;
    virtual ~Serializer() = default;

    // The range is neither copied nor owned, so it must outlive every access made through the
    // cursor.
    void init(pvoid buffer, Pos size)
    {
        m_buf = static_cast<unsigned char*>(buffer);
        m_size = size;
        m_pos = 0;
    }
    void reset() { m_pos = 0; }
    // Not checked here: a position past the end makes the next get() throw and makes left() return
    // 0.
    void set_pos(Pos pos) { m_pos = pos; }
    Pos pos() const { return m_pos; }
    Pos size() const { return m_size; }
    // Also true when the position lies past the end.
    bool done() const { return m_pos >= m_size; }
    // Written so that it cannot wrap, whatever count an input states.
    bool has(Pos count) const { return m_pos <= m_size && count <= m_size - m_pos; }
    Pos left() const { return m_pos <= m_size ? m_size - m_pos : 0; }
    // The first byte of the range.
    unsigned char* begin() const { return m_buf; }

    // Points at the current position without moving it; throws the overrun error if fewer than
    // `count` bytes remain.
    const unsigned char* get(Pos count) const
    {
        if (!has(count))
            overrun(count);
        return m_buf + m_pos;
    }
    unsigned char* get(Pos count)
    {
        if (!has(count))
            overrun(count);
        return m_buf + m_pos;
    }
    // The position moves only after the check passes, so a failed read leaves it unchanged.
    // Writers use this too, to claim their slot.
    unsigned char* read(Pos count)
    {
        unsigned char* at = get(count);
        m_pos += count;
        return at;
    }

    virtual int8_t read_int8() = 0;
    virtual uint8_t read_uint8() = 0;
    virtual int16_t read_int16() = 0;
    virtual uint16_t read_uint16() = 0;
    virtual int32_t read_int32() = 0;
    virtual uint32_t read_uint32() = 0;
    virtual int64_t read_int64() = 0;
    virtual uint64_t read_uint64() = 0;
    virtual bool read_string(std::string& s, size_t _sizeoflength) = 0;
    virtual bool read_string(char* s, size_t capacity, size_t _sizeoflength) = 0;
    virtual std::string read_string(size_t _sizeoflength) = 0;
    virtual void write(const void* data, Pos count) = 0;
    virtual void write(int8_t v) = 0;
    virtual void write(uint8_t v) = 0;
    virtual void write(int16_t v) = 0;
    virtual void write(uint16_t v) = 0;
    virtual void write(int32_t v) = 0;
    virtual void write(uint32_t v) = 0;
    virtual void write(int64_t v) = 0;
    virtual void write(uint64_t v) = 0;
    virtual void write(float v) = 0;
    virtual void write(double v) = 0;
    virtual void write(const std::string& s, size_t _sizeoflength) = 0;
    virtual void write_int8(int8_t v) = 0;
    virtual void write_uint8(uint8_t v) = 0;
    virtual void write_int16(int16_t v) = 0;
    virtual void write_uint16(uint16_t v) = 0;
    virtual void write_int32(int32_t v) = 0;
    virtual void write_uint32(uint32_t v) = 0;
    virtual void write_int64(int64_t v) = 0;
    virtual void write_uint64(uint64_t v) = 0;
    virtual void write_float(float v) = 0;
    virtual void write_double(double v) = 0;
    virtual void write_string(const std::string& s, size_t _sizeoflength) = 0;
    virtual void write_string(const char* s, size_t _sizeoflength) = 0;
    virtual void write_string(const char* s, size_t len, size_t _sizeoflength) = 0;
    virtual void check(const std::string& what) const = 0;

protected:
    // Always throws, which is what lets get() return without a value after calling it.
    [[noreturn]] void overrun(Pos count) const;

    unsigned char* m_buf = nullptr;
    Pos m_size = 0;
    Pos m_pos = 0;
};

// Multi-byte integers with their bytes reversed when asked (network order on this machine).
namespace {
// With `swap`, the bytes are reversed: a 16-bit 0x0102 comes back as 0x0201. Without it, the value
// is returned unchanged.
template <typename T>
inline T conv_enc_any(T v, bool swap)
{
    if (!swap)
        return v;
    T out;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(&v);
    unsigned char* dst = reinterpret_cast<unsigned char*>(&out);
    for (size_t i = 0; i < sizeof(T); ++i)
        dst[i] = src[sizeof(T) - 1 - i];
    return out;
}
inline short conv_enc(const short& v, bool f) { return conv_enc_any(v, f); }
inline unsigned short conv_enc(const unsigned short& v, bool f) { return conv_enc_any(v, f); }
inline int conv_enc(const int& v, bool f) { return conv_enc_any(v, f); }
inline unsigned int conv_enc(const unsigned int& v, bool f) { return conv_enc_any(v, f); }
inline long long conv_enc(const long long& v, bool f) { return conv_enc_any(v, f); }
// Each overload forwards to conv_enc_any; being in an unnamed namespace, every including file gets
// its own copies.
inline unsigned long long conv_enc(const unsigned long long& v, bool f)
{
    return conv_enc_any(v, f);
}
}  // namespace

class BufferSerializer final : public Serializer {
public:
    BufferSerializer() = default;

    size_t read_string_size(size_t _sizeoflength);
    void read_buffer(char* s, size_t s_len);

    // A single byte has no order to convert.
    int8_t read_int8() override { return static_cast<int8_t>(*read(1)); }
    uint8_t read_uint8() override { return *read(1); }
    int16_t read_int16() override { return readSwapped<int16_t>(); }
    uint16_t read_uint16() override { return readSwapped<uint16_t>(); }
    int32_t read_int32() override { return readSwapped<int32_t>(); }
    uint32_t read_uint32() override { return readSwapped<uint32_t>(); }
    int64_t read_int64() override { return readSwapped<int64_t>(); }
    uint64_t read_uint64() override { return readSwapped<uint64_t>(); }
    bool read_string(std::string& s, size_t _sizeoflength) override;
    // Fails, leaving the cursor behind the length prefix, when the stored length exceeds
    // the capacity or the bytes left.
    bool read_string(char* s, size_t capacity, size_t _sizeoflength) override;
    std::string read_string(size_t _sizeoflength) override;
    void write(const void* data, Pos count) override;
    void write(int8_t v) override { write_int8(v); }
    void write(uint8_t v) override { write_uint8(v); }
    void write(int16_t v) override { write_int16(v); }
    void write(uint16_t v) override { write_uint16(v); }
    void write(int32_t v) override { write_int32(v); }
    void write(uint32_t v) override { write_uint32(v); }
    void write(int64_t v) override { write_int64(v); }
    void write(uint64_t v) override { write_uint64(v); }
    void write(float v) override { write_float(v); }
    void write(double v) override { write_double(v); }
    void write(const std::string& s, size_t w) override { write_string(s, w); }
    void write_int8(int8_t v) override;
    void write_uint8(uint8_t v) override;
    void write_int16(int16_t v) override;
    void write_uint16(uint16_t v) override;
    void write_int32(int32_t v) override;
    void write_uint32(uint32_t v) override;
    void write_int64(int64_t v) override;
    void write_uint64(uint64_t v) override;
    void write_float(float v) override;
    void write_double(double v) override;
    void write_string(const std::string& s, size_t _sizeoflength) override;
    void write_string(const char* s, size_t _sizeoflength) override;
    void write_string(const char* s, size_t len, size_t _sizeoflength) override;
    // Does nothing: every access is already range-checked by get().
    void check(const std::string&) const override {}

    // True by default, so multi-byte integers are reversed on both read and write; set it to false
    // to take bytes as they are.
    bool m_fConv = true;

private:
    template <typename T>
    T readSwapped()
    {
        T v;
        // memcpy is used because the position may be at any offset, where a direct load could be
        // unaligned.
        std::memcpy(&v, read(sizeof(T)), sizeof(T));
        return conv_enc_any(v, m_fConv);
    }
    template <typename T>
    void writeSwapped(T v);
};

}  // namespace Utils
