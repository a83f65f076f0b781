// A byte block handed out through a shared pointer, and its owning fixed-size form.
#pragma once

#include <cstddef>
#include <vector>

class IBuffer {
public:
    virtual unsigned char* buffer() = 0;
    virtual size_t size() const = 0;
    virtual ~IBuffer() = default;
};

namespace Utils {

class FixedBuffer : public IBuffer {
public:
    explicit FixedBuffer(size_t size) { setSize(size); }

    // A size of 0 empties the block but keeps the storage, so it can grow again cheaply.
    bool setSize(size_t size)
    {
        if (size == 0) {
            m_buffer = nullptr;
            m_length = 0;
            return true;
        }
        m_storage.resize(size);
        m_length = m_storage.size();
        m_buffer = m_storage.data();
        return true;
    }

    unsigned char* buffer() override { return m_buffer; }
    size_t size() const override { return m_length; }

private:
    unsigned char* m_buffer = nullptr;
    size_t m_length = 0;
    std::vector<unsigned char> m_storage;
};

}  // namespace Utils
