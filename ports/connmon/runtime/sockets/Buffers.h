// Carried runtime: none of connmon_port's six commands starts it.
// Byte blocks that socket channels send and receive (IBuffer, Common/codec/FixedBuffer.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

#include "Common/codec/FixedBuffer.h"

namespace Utils {

class ByteBuffer : public IBuffer {
public:
    struct Uninitialised {};

    // `size` zero bytes.
    explicit ByteBuffer(size_t size) : ByteBuffer(size, Uninitialised())
    {
        std::fill_n(m_bytes.get(), size, 0);
    }
    // `size` bytes to be written over (a receive buffer need not be cleared first).
    ByteBuffer(size_t size, Uninitialised)
        : m_bytes(new unsigned char[size ? size : 1]), m_size(size), m_capacity(size)
    {
    }
    // Takes `size` bytes of storage over as they are.
    ByteBuffer(std::unique_ptr<unsigned char[]> storage, size_t size)
        : m_bytes(std::move(storage)), m_size(size), m_capacity(size)
    {
    }
    ByteBuffer(const void* data, size_t length) : ByteBuffer(length, Uninitialised())
    {
        std::copy_n(static_cast<const unsigned char*>(data), length, m_bytes.get());
    }
    unsigned char* buffer() override { return m_bytes.get(); }
    size_t size() const override { return m_size; }
    // Growing keeps the bytes and adds zeros.
    void resize(size_t size)
    {
        if (size > m_capacity) {
            std::unique_ptr<unsigned char[]> larger(new unsigned char[size]);
            std::copy_n(m_bytes.get(), m_size, larger.get());
            m_bytes = std::move(larger);
            m_capacity = size;
        }
        if (size > m_size)
            std::fill(m_bytes.get() + m_size, m_bytes.get() + size, 0);
        m_size = size;
    }

protected:
    // Gives the storage away (the buffer is empty after it) with the size it can hold.
    std::unique_ptr<unsigned char[]> releaseStorage(size_t& capacity)
    {
        capacity = m_capacity;
        m_size = m_capacity = 0;
        return std::move(m_bytes);
    }

private:
    std::unique_ptr<unsigned char[]> m_bytes;
    size_t m_size;
    size_t m_capacity;
};

}  // namespace Utils

class StringBuffer : public IBuffer {
public:
    explicit StringBuffer(std::string text) : m_text(std::move(text)) {}
    unsigned char* buffer() override { return reinterpret_cast<unsigned char*>(&m_text[0]); }
    size_t size() const override { return m_text.size(); }

private:
    std::string m_text;
};
