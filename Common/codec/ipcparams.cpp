// The byte store and the writers of CIPCParams.
#include "Common/codec/ipcparams.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Common/codec/PortException.h"
#include "Common/codec/ipcatom_text.h"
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

CIPCParams::advance::advance(const advance& other)
{
    Utils::ByteBuffers::assign(data, other.lpdata(), other.length());
}

CIPCParams::advance::~advance() { Utils::ByteBuffers::give(std::move(data)); }

CIPCParams::advance& CIPCParams::advance::operator=(const advance& other)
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

unsigned char* CIPCParams::advance::lpdata()
{
    if (m_store)
        return m_used == 0 ? nullptr : m_store->bytes();
    return data.empty() ? nullptr : data.data();
}

const unsigned char* CIPCParams::advance::lpdata() const
{
    return const_cast<advance*>(this)->lpdata();
}

void CIPCParams::advance::reserveTotal(size_t total)
{
    if (m_store) {
        if (m_store->capacity() < total)
            m_store->reserve(grownCapacity(m_store->capacity(), total), m_used);
    } else if (data.capacity() < total) {
        Utils::ByteBuffers::reserve(data, grownCapacity(data.capacity(), total));
    }
}

void CIPCParams::advance::growFor(size_t count)
{
    const size_t needed = data.size() + count;
    if (data.capacity() < needed)
        Utils::ByteBuffers::reserve(data, grownCapacity(data.capacity(), needed));
}

unsigned char* CIPCParams::advance::extend(size_t count)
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

void CIPCParams::advance::append(const void* buffer, size_t _size)
{
    if (_size != 0)
        std::memcpy(extend(_size), buffer, _size);
}

void CIPCParams::advance::resize(size_t n)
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

void CIPCParams::advance::insertZeros(size_t at, size_t count)
{
    const size_t used = length();
    extend(count);
    unsigned char* bytes = lpdata();
    std::memmove(bytes + at + count, bytes + at, used - at);
    std::memset(bytes + at, 0, count);
}

void CIPCParams::advance::attach(ITermStore* store)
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

bool CIPCParams::directReads = true;

CIPCParams::CIPCParams() : m_item_count(0) {}

// A copy keeps the cursor and the readable range: a copy made inside a tuple or list that is
// being read in place (CIPCParams::Inside) ends where that term's elements end. The copy of a
// view views the same bytes.
CIPCParams::CIPCParams(const CIPCParams& other)
    : adv(other.adv), m_item_count(other.m_item_count), m_tail(other.m_tail), m_view(other.m_view),
      m_depth(other.m_depth)
{
    m_bs.init(m_view ? other.m_bs.begin() : adv.lpdata(), other.m_bs.size());
    m_bs.set_pos(other.m_bs.pos());
}

CIPCParams& CIPCParams::operator=(const CIPCParams& other)
{
    if (this != &other) {
        adv = other.adv;
        m_item_count = other.m_item_count;
        m_tail = other.m_tail;
        m_view = other.m_view;
        m_depth = other.m_depth;
        m_bs.init(m_view ? other.m_bs.begin() : adv.lpdata(), other.m_bs.size());
        m_bs.set_pos(other.m_bs.pos());
    }
    return *this;
}

void CIPCParams::repoint(Utils::Serializer::Pos pos)
{
    m_bs.init(adv.lpdata(), adv.length());
    m_bs.set_pos(pos);
}

void CIPCParams::ownViewedBytes()
{
    const Utils::Serializer::Pos pos = m_bs.pos();
    const unsigned char* bytes = m_bs.begin();
    const size_t count = static_cast<size_t>(m_bs.size());
    m_view = false;
    adv.resize(0);
    if (count != 0)
        std::memcpy(adv.extend(count), bytes, count);
    repoint(pos);
}

void CIPCParams::add_buffer(const void* buffer, size_t count) { appendRaw(buffer, count); }

void CIPCParams::attach(ITermStore* store)
{
    if (m_view)
        ownViewedBytes();
    const Utils::Serializer::Pos pos = m_bs.pos();
    adv.attach(store);
    repoint(pos);
}

size_t CIPCParams::detach()
{
    const size_t used = adv.detach();
    repoint(0);
    return used;
}

void CIPCParams::adopt_buffer(std::vector<unsigned char>&& bytes)
{
    m_view = false;
    adv.detach();
    adv.data = std::move(bytes);
    repoint(0);
}

void CIPCParams::view(const void* bytes, size_t count)
{
    adv.detach();
    adv.data.clear();
    m_view = true;
    m_bs.init(const_cast<void*>(bytes), count);
}


template <typename T>
void CIPCParams::write(T v)
{
    unsigned char bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(static_cast<unsigned long long>(v) >>
                                              (8 * (sizeof(T) - 1 - i)));
    appendRaw(bytes, sizeof(T));
}

template void CIPCParams::write<unsigned char>(unsigned char);
template void CIPCParams::write<unsigned short>(unsigned short);
template void CIPCParams::write<int>(int);
template void CIPCParams::write<unsigned int>(unsigned int);
template void CIPCParams::write<long long>(long long);
template void CIPCParams::write<unsigned long long>(unsigned long long);

CIPCParams& CIPCParams::operator<<(ipc_types_t tag)
{
    appendTag(static_cast<unsigned char>(tag));
    ++m_item_count;
    return *this;
}

CIPCParams& CIPCParams::operator<<(unsigned char v)
{
    write(v);
    return *this;
}
CIPCParams& CIPCParams::operator<<(unsigned short v)
{
    write(v);
    return *this;
}
CIPCParams& CIPCParams::operator<<(int v)
{
    write(v);
    return *this;
}
CIPCParams& CIPCParams::operator<<(unsigned int v)
{
    write(v);
    return *this;
}

namespace {

// SMALL_BIG_EXT digits, least significant first, always `digits` of them.
void little_endian_digits(unsigned char* out, unsigned long long v, size_t digits)
{
    for (size_t i = 0; i < digits; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

void CIPCParams::add(bool val) { add(atom_string(val ? "true" : "false")); }

void CIPCParams::add(int val)
{
    const uint32_t v = static_cast<uint32_t>(val);
    const unsigned char term[5] = {E_IPC_I4, static_cast<unsigned char>(v >> 24),
                                   static_cast<unsigned char>(v >> 16),
                                   static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    appendRaw(term, sizeof term);
    ++m_item_count;
}

void CIPCParams::add(unsigned int val)
{
    unsigned char term[3 + 4] = {E_IPC_SMALL_BIG_EXT, 4, 0};
    little_endian_digits(term + 3, val, 4);
    appendRaw(term, sizeof term);
    ++m_item_count;
}

void CIPCParams::add(unsigned long long val)
{
    unsigned char term[3 + 8] = {E_IPC_SMALL_BIG_EXT, 8, 0};
    little_endian_digits(term + 3, val, 8);
    appendRaw(term, sizeof term);
    ++m_item_count;
}

void CIPCParams::add(long long val)
{
    unsigned long long magnitude = val < 0 ? 0ULL - static_cast<unsigned long long>(val)
                                           : static_cast<unsigned long long>(val);
    unsigned char term[3 + 8] = {E_IPC_SMALL_BIG_EXT, 8, static_cast<unsigned char>(val < 0)};
    little_endian_digits(term + 3, magnitude, 8);
    appendRaw(term, sizeof term);
    ++m_item_count;
}

void CIPCParams::add(char val)
{
    unsigned char term[2] = {E_IPC_SMALL_INTEGER_EXT, static_cast<unsigned char>(val)};
    appendRaw(term, sizeof term);
    ++m_item_count;
}

void CIPCParams::addSmallIntegers(const char* bytes, size_t count)
{
    if (count == 0)
        return;
    unsigned char* out = extend(2 * count);
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = E_IPC_SMALL_INTEGER_EXT;
        out[2 * i + 1] = static_cast<unsigned char>(bytes[i]);
    }
    m_item_count += count;
}

void CIPCParams::add(const std::string& str)
{
    if (str.size() <= 0xFFFF) {
        unsigned char* out = extend(3 + str.size());
        out[0] = E_IPC_STRING_EXT;
        out[1] = static_cast<unsigned char>(str.size() >> 8);
        out[2] = static_cast<unsigned char>(str.size());
        if (!str.empty())
            std::memcpy(out + 3, str.data(), str.size());
    } else {
        // A list of one small integer per byte, its size known before anything is written.
        reserve(5 + 2 * str.size() + 1);
        appendTag(E_IPC_ARRAY);
        write(static_cast<unsigned int>(str.size()));
        const size_t count = m_item_count;
        addSmallIntegers(str.data(), str.size());
        m_item_count = count;
        appendTag(E_IPC_NIL);
    }
    ++m_item_count;
}

void CIPCParams::add(const char* str) { add(std::string(str ? str : "")); }

// ASCII texts keep the classic SMALL_ATOM_EXT form. Other well-formed UTF-8 goes out as a
// UTF-8 atom, so that its characters survive; any other byte string is taken as Latin-1.
void CIPCParams::appendAtomTerm(const std::string& text)
{
    size_t chars = text.size();
    bool utf8 = !ipc_atom::is_ascii(text) && ipc_atom::utf8_length(text, chars);
    if (chars > ipc_atom::max_chars)
        throw PortException("badarg",
                            "atom of more than 255 characters: " + text.substr(0, 64) + "...");
    if (text.size() <= 0xFF) {
        appendTag(utf8 ? E_IPC_SMALL_ATOM_UTF8_EXT : E_IPC_SMALL_ATOM_EXT);
        write(static_cast<unsigned char>(text.size()));
    } else {
        appendTag(E_IPC_ATOM_UTF8_EXT);
        write(static_cast<unsigned short>(text.size()));
    }
    appendRaw(text.data(), text.size());
}

void CIPCParams::add(const atom_string& str)
{
    appendAtomTerm(str.as_str());
    ++m_item_count;
}

void CIPCParams::add(const binary_buffer& val) { addBinary(val.data(), val.size()); }

void CIPCParams::addBinary(const void* bytes, size_t count)
{
    if (count > UINT32_MAX)
        throw std::length_error("binary of more than 4 GiB");
    reserve(5 + count);  // the whole term's room at once: the payload is copied once
    const unsigned char head[5] = {E_IPC_BINARY_EXT, static_cast<unsigned char>(count >> 24),
                                   static_cast<unsigned char>(count >> 16),
                                   static_cast<unsigned char>(count >> 8),
                                   static_cast<unsigned char>(count)};
    appendRaw(head, sizeof head);
    appendRaw(bytes, count);
    ++m_item_count;
}

void CIPCParams::addEmptyList()
{
    appendTag(E_IPC_NIL);
    ++m_item_count;
}

void CIPCParams::addElements(const CIPCParams& terms)
{
    appendRaw(terms.wholeBytes(), terms.wholeLength());
    m_item_count += terms.m_item_count;
    takeTail(terms);
}

void CIPCParams::addTail(const boost::shared_ptr<const ITermTail>& tail)
{
    m_tail = tail;
    ++m_item_count;
}

void CIPCParams::takeTail(const CIPCParams& from)
{
    if (from.m_tail)
        m_tail = from.m_tail;
}

void CIPCParams::add(const boost::shared_ptr<binary_buffer>& val)
{
    if (val)
        add(*val);
    else
        add(binary_buffer());
}

void CIPCParams::add(const pidext_t& val)
{
    bool old = val.m_tag == E_IPC_PID_EXT;
    appendTag(old ? E_IPC_PID_EXT : E_IPC_NEW_PID_EXT);
    appendAtomTerm(val.m_node);
    write(val.m_id);
    write(val.m_serial);
    if (old)
        write(static_cast<unsigned char>(val.m_creation));
    else
        write(val.m_creation);
    ++m_item_count;
}

void CIPCParams::add(const reference_t& val)
{
    if (!val.m_isext)
        return;
    bool old = val.m_tag == E_IPC_NEW_REFERENCE_EXT;
    appendTag(old ? E_IPC_NEW_REFERENCE_EXT : E_IPC_NEWER_REFERENCE_EXT);
    write(static_cast<unsigned short>(val.id.size()));
    appendAtomTerm(val.m_node);
    if (old)
        write(static_cast<unsigned char>(val.m_creation));
    else
        write(val.m_creation);
    for (uint32_t word : val.id)
        write(word);
    ++m_item_count;
}

void CIPCParams::add(const unsigned char (&val)[16])
{
    appendTag(E_IPC_BINARY_EXT);
    write(16u);
    appendRaw(val, 16);
    ++m_item_count;
}

void CIPCParams::add(const guid_t& val)
{
    add(*reinterpret_cast<const unsigned char(*)[16]>(&val));
}

CIPCParams::Nested CIPCParams::open(ipc_types_t kind)
{
    Nested nested = {kind, adv.length(), m_item_count};
    if (kind == E_IPC_ARRAY) {
        const unsigned char head[5] = {E_IPC_ARRAY, 0, 0, 0, 0};
        appendRaw(head, sizeof head);
    } else {
        const unsigned char head[2] = {E_IPC_SMALL_TUPLE_EXT, 0};
        appendRaw(head, sizeof head);
    }
    return nested;
}

void CIPCParams::close(const Nested& nested)
{
    size_t count = m_item_count - nested.countBefore;
    unsigned char* tag = adv.lpdata() + nested.at;
    if (nested.kind == E_IPC_ARRAY) {
        for (int i = 0; i < 4; ++i)
            tag[1 + i] = static_cast<unsigned char>(count >> (8 * (3 - i)));
        appendTag(E_IPC_NIL);
    } else if (count <= 0xFF) {
        tag[1] = static_cast<unsigned char>(count);
    } else {
        // Rare: the arity needs four bytes, so the elements move up by three.
        Utils::Serializer::Pos pos = m_bs.pos();
        adv.insertZeros(nested.at + 2, 3);
        tag = adv.lpdata() + nested.at;
        tag[0] = E_IPC_LARGE_TUPLE_EXT;
        for (int i = 0; i < 4; ++i)
            tag[1 + i] = static_cast<unsigned char>(count >> (8 * (3 - i)));
        repoint(pos + 3);
    }
    m_item_count = nested.countBefore + 1;
}

void CIPCParams::abandon(const Nested& nested)
{
    rewind(Mark{nested.at, nested.countBefore, false});
}

void CIPCParams::rewind(const Mark& mark)
{
    adv.resize(mark.at);
    m_item_count = mark.count;
    if (!mark.tail)
        m_tail.reset();  // a tail is always the last element: it goes with what followed the mark
    repoint(mark.at);
}

void CIPCParams::add(const CIPCParams& par, ipc_types_t tpe)
{
    if (par.m_tail && tpe == E_IPC_ARRAY)
        throw std::logic_error("a term written in pieces cannot be followed by a list's end");
    switch (tpe) {
    case E_IPC_UNKNOWN:
        appendRaw(par.wholeBytes(), par.wholeLength());
        takeTail(par);
        return;
    case E_IPC_SMALL_TUPLE_EXT:
    case E_IPC_LARGE_TUPLE_EXT:
        if (tpe == E_IPC_SMALL_TUPLE_EXT && par.m_item_count <= 0xFF) {
            appendTag(E_IPC_SMALL_TUPLE_EXT);
            write(static_cast<unsigned char>(par.m_item_count));
        } else {
            appendTag(E_IPC_LARGE_TUPLE_EXT);
            write(static_cast<unsigned int>(par.m_item_count));
        }
        appendRaw(par.wholeBytes(), par.wholeLength());
        takeTail(par);
        break;
    case E_IPC_ARRAY:
        appendTag(E_IPC_ARRAY);
        write(static_cast<unsigned int>(par.m_item_count));
        appendRaw(par.wholeBytes(), par.wholeLength());
        appendTag(E_IPC_NIL);
        break;
    default:
        return;
    }
    ++m_item_count;
}
