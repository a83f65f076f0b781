// The bytes of a term buffer: its own vector, grown with headroom, or an outside store.
#include "Common/codec/ipcstore.h"

#include <algorithm>
#include <cstring>

#include "Common/memory/ByteBuffers.h"

namespace {

// Room for `needed` bytes when `capacity` is short: at least double, and a little more than a
// large payload asks for, so the few terms that follow it fit without a second copy while a
// driver's reply binary is left with little to trim. Unused room costs no pages until written.
size_t grownCapacity(size_t capacity, size_t needed)
{
    return std::max({needed + needed / 16, needed + 256, size_t(1024), 2 * capacity});
}

}  // namespace

TermByteStore::TermByteStore(const TermByteStore& other)
{
    Utils::ByteBuffers::assign(data, other.lpdata(), other.length());
}

TermByteStore::~TermByteStore() { Utils::ByteBuffers::give(std::move(data)); }

TermByteStore& TermByteStore::operator=(const TermByteStore& other)
{
    if (this != &other) {
        const unsigned char* bytes = other.lpdata();
        const size_t count = other.length();
        if (m_store) {
            reserveTotal(count);
            if (count != 0)
                std::memmove(m_store->bytes(), bytes, count);
            m_used = count;
        } else {
            Utils::ByteBuffers::assign(data, bytes, count);
        }
    }
    return *this;
}

unsigned char* TermByteStore::lpdata()
{
    if (m_store)
        return m_used == 0 ? nullptr : m_store->bytes();
    return data.empty() ? nullptr : data.data();
}

const unsigned char* TermByteStore::lpdata() const
{
    return const_cast<TermByteStore*>(this)->lpdata();
}

void TermByteStore::reserveTotal(size_t total)
{
    if (m_store) {
        if (m_store->capacity() < total)
            m_store->reserve(grownCapacity(m_store->capacity(), total), m_used);
    } else if (data.capacity() < total) {
        Utils::ByteBuffers::reserve(data, grownCapacity(data.capacity(), total));
    }
}

void TermByteStore::growFor(size_t count)
{
    const size_t needed = data.size() + count;
    if (data.capacity() < needed)
        Utils::ByteBuffers::reserve(data, grownCapacity(data.capacity(), needed));
}

unsigned char* TermByteStore::extend(size_t count)
{
    const size_t used = length();
    const size_t needed = used + count;
    if (m_store) {
        if (m_store->capacity() < needed)
            m_store->reserve(grownCapacity(m_store->capacity(), needed), m_used);
        m_used = needed;
        return m_store->bytes() + used;
    }
    growFor(count);
    data.resize(needed);
    return data.data() + used;
}

void TermByteStore::append(const void* buffer, size_t _size)
{
    if (_size != 0)
        std::memcpy(extend(_size), buffer, _size);
}

void TermByteStore::resize(size_t n)
{
    const size_t used = length();
    if (n > used) {
        std::memset(extend(n - used), 0, n - used);
    } else if (m_store) {
        m_used = n;
    } else {
        data.resize(n);
    }
}

void TermByteStore::insertZeros(size_t at, size_t count)
{
    const size_t used = length();
    extend(count);
    unsigned char* bytes = lpdata();
    std::memmove(bytes + at + count, bytes + at, used - at);
    std::memset(bytes + at, 0, count);
}

void TermByteStore::attach(ITermStore* store)
{
    if (store == m_store)
        return;
    std::vector<unsigned char> held(lpdata(), lpdata() + length());
    m_store = store;
    m_used = 0;
    data.clear();
    if (m_store) {
        std::vector<unsigned char>().swap(data);
        append(held.data(), held.size());
    } else {
        data.swap(held);
    }
}
