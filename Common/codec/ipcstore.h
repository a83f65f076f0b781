// The bytes of a term buffer (CIPCParams::adv): its own vector, or memory outside it that the
// buffer writes into, such as the driver binary a reply frame is sent from. Part of the term
// codec; commands never touch it (CIPCParams::bytes() and byteCount() read what was written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CIPCParams;

// Memory that a term buffer writes into instead of its own vector: a driver's reply frame is
// encoded straight into the binary that the runtime then sends.
class ITermStore {
public:
    // The bytes; valid until the next reserve().
    virtual unsigned char* bytes() = 0;
    virtual size_t capacity() const = 0;
    // Room for at least `capacity` bytes, the first `used` kept; throws std::bad_alloc when
    // memory runs out (the bytes held so far stay).
    virtual void reserve(size_t capacity, size_t used) = 0;

protected:
    ~ITermStore() = default;
};

class TermByteStore {
public:
    // The bytes, unless an outside store holds them (attach()).
    std::vector<unsigned char> data;

    TermByteStore() = default;
    // A copy always owns its bytes, whoever held the original's.
    TermByteStore(const TermByteStore& other);
    TermByteStore& operator=(const TermByteStore& other);
    // Large stores are given back to Utils::ByteBuffers for the next buffer.
    ~TermByteStore();

    uint32_t size() const { return static_cast<uint32_t>(length()); }
    size_t length() const { return m_store ? m_used : data.size(); }
    unsigned char* lpdata();
    const unsigned char* lpdata() const;
    void resize(size_t n);
    // Room for `add` more bytes; the bytes already there stay where they are until then.
    void incSize(size_t add) { reserveTotal(length() + add); }
    // Grows with headroom, so that a long run of appends copies each byte a bounded
    // number of times and a large payload is not followed by a second copy of itself.
    void append(const void* buffer, size_t _size);

    ITermStore* store() const { return m_store; }

private:
    friend class CIPCParams;
    void attach(ITermStore* store);
    size_t detach()
    {
        const size_t used = m_store ? m_used : 0;
        m_store = nullptr;
        m_used = 0;
        return used;
    }
    void reserveTotal(size_t total);
    // Room for `count` more bytes in the vector, grown with headroom.
    void growFor(size_t count);
    // Appends `count` bytes left as they were (the caller fills them); their first byte.
    unsigned char* extend(size_t count);
    void insertZeros(size_t at, size_t count);

    ITermStore* m_store = nullptr;
    size_t m_used = 0;
};
