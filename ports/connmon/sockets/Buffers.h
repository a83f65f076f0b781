// Byte blocks that socket channels send and receive (IBuffer, Common/codec/FixedBuffer.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Common/codec/FixedBuffer.h"

namespace Utils {

// Owns its own copy of the bytes in a vector, so the block stays valid after the source goes.
// buffer() points into that vector, so resize can move it.
class ByteBuffer : public IBuffer {
public:
    explicit ByteBuffer(size_t size) : m_bytes(size, 0) {}
    ByteBuffer(const void* data, size_t length)
        : m_bytes(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + length)
    {
    }
    unsigned char* buffer() override { return m_bytes.data(); }
    size_t size() const override { return m_bytes.size(); }
    void resize(size_t size) { m_bytes.resize(size); }

private:
    std::vector<unsigned char> m_bytes;
};

}  // namespace Utils

class StringBuffer : public IBuffer {
public:
    explicit StringBuffer(std::string text) : m_text(std::move(text)) {}
    // An empty string still yields a pointer to its terminator, with size() 0.
    unsigned char* buffer() override { return reinterpret_cast<unsigned char*>(&m_text[0]); }
    size_t size() const override { return m_text.size(); }

private:
    std::string m_text;
};
