// The writers of CIPCParams, its copies and the ways its bytes are loaded.
#include "Common/codec/ipcparams.h"

#include <cstring>
#include <stdexcept>

#include "Common/codec/PortException.h"
#include "Common/codec/ipcatom_text.h"

CIPCParams::CIPCParams() : m_item_count(0) {}

// Only the checked readers (CIPCParams::Inside) are used on such a buffer: the one-pass readers
// are never tried.
CIPCParams::CIPCParams(CheckedReadsOnly) : m_item_count(0), m_directReads(false) {}

// A copy keeps the cursor and the readable range: a copy made inside a tuple or list that is
// being read in place (CIPCParams::Inside) ends where that term's elements end. The copy of a
// view views the same bytes.
CIPCParams::CIPCParams(const CIPCParams& other)
    : adv(other.adv), m_item_count(other.m_item_count), m_tail(other.m_tail), m_view(other.m_view),
      m_depth(other.m_depth), m_directReads(other.m_directReads)
{
    // A view shares the other's bytes, while an owned copy reads its own copy of them; both keep
    // the other's possibly narrowed size and its cursor.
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
        m_directReads = other.m_directReads;
        // As in the copy constructor: the cursor is pointed at the bytes this buffer now reads.
        m_bs.init(m_view ? other.m_bs.begin() : adv.lpdata(), other.m_bs.size());
        m_bs.set_pos(other.m_bs.pos());
    }
    return *this;
}

void CIPCParams::repoint(Utils::Serializer::Pos pos)
{
    // The cursor is set over the whole of the owned bytes, which must be redone whenever adv's
    // storage may have changed.
    m_bs.init(adv.lpdata(), adv.length());
    m_bs.set_pos(pos);
}

void CIPCParams::ownViewedBytes()
{
    // Only the readable range is copied, and the cursor keeps its offset into it.
    const Utils::Serializer::Pos pos = m_bs.pos();
    const unsigned char* bytes = m_bs.begin();
    const size_t count = static_cast<size_t>(m_bs.size());
    m_view = false;
    adv.resize(0);
    // With no bytes viewed, nothing is copied and the buffer is left empty.
    if (count != 0)
        std::memcpy(adv.extend(count), bytes, count);
    repoint(pos);
}

void CIPCParams::add_buffer(const void* buffer, size_t count) { appendRaw(buffer, count); }

void CIPCParams::attach(ITermStore* store)
{
    // The store is attached to adv, whose bytes a view does not read, so viewed bytes become owned
    // first.
    if (m_view)
        ownViewedBytes();
    const Utils::Serializer::Pos pos = m_bs.pos();
    adv.attach(store);
    // The cursor keeps its offset and is pointed at wherever adv's bytes now stand.
    repoint(pos);
}

size_t CIPCParams::detach()
{
    const size_t used = adv.detach();
    // The cursor goes back to the start of adv's bytes.
    repoint(0);
    return used;
}

void CIPCParams::adopt_buffer(std::vector<unsigned char>&& bytes)
{
    m_view = false;
    // Any attached store is let go before the vector becomes the owned bytes; the cursor starts at
    // their first byte.
    adv.detach();
    adv.data = std::move(bytes);
    repoint(0);
}

void CIPCParams::view(const void* bytes, size_t count)
{
    // Owned bytes are dropped, and the cursor reads the caller's bytes where they stand, so they
    // must outlive the view or be made owned by attach().
    adv.detach();
    adv.data.clear();
    m_view = true;
    m_bs.init(const_cast<void*>(bytes), count);
}

template <typename T>
void CIPCParams::write(T v)
{
    // Big-endian, most significant byte first: write<unsigned short>(0x0102) appends 01 02. A
    // negative int is widened with its sign and cut back to its own size, so -1 gives FF FF FF FF.
    unsigned char bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(static_cast<unsigned long long>(v) >>
                                              (8 * (sizeof(T) - 1 - i)));
    appendRaw(bytes, sizeof(T));
}

// The body is in this file, so only these types can be written from other files.
template void CIPCParams::write<unsigned char>(unsigned char);
template void CIPCParams::write<unsigned short>(unsigned short);
template void CIPCParams::write<int>(int);
template void CIPCParams::write<unsigned int>(unsigned int);
template void CIPCParams::write<long long>(long long);
template void CIPCParams::write<unsigned long long>(unsigned long long);

CIPCParams& CIPCParams::operator<<(ipc_types_t tag)
{
    appendTag(static_cast<unsigned char>(tag));
    // A tag written this way counts as one element; the numbers written after it with << count
    // nothing.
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
    // For v = 0x0102 and 4 digits: 02 01 00 00.
    for (size_t i = 0; i < digits; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

void CIPCParams::add(bool val) { add(atom_string(val ? "true" : "false")); }

void CIPCParams::add(int val)
{
    // INTEGER_EXT holds a signed 32-bit value, big-endian: -1 gives 62 FF FF FF FF.
    const uint32_t v = static_cast<uint32_t>(val);
    const unsigned char term[5] = {
        E_IPC_I4, static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
        static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    appendRaw(term, sizeof term);
    ++m_item_count;
}

void CIPCParams::add(unsigned int val)
{
    // INTEGER_EXT is signed, so an unsigned int goes out as a 4-digit SMALL_BIG_EXT with sign 0,
    // always 7 bytes: 5 gives 6E 04 00 05 00 00 00.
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
    // The magnitude is taken in unsigned arithmetic, so the lowest long long gives 2^63 without
    // overflow.
    unsigned long long magnitude = val < 0 ? 0ULL - static_cast<unsigned long long>(val)
                                           : static_cast<unsigned long long>(val);
    // The sign byte is 1 for a negative value, 0 otherwise.
    unsigned char term[3 + 8] = {E_IPC_SMALL_BIG_EXT, 8, static_cast<unsigned char>(val < 0)};
    little_endian_digits(term + 3, magnitude, 8);
    appendRaw(term, sizeof term);
    ++m_item_count;
}

void CIPCParams::add(char val)
{
    // The byte is written unsigned: a char of -1 goes out as 255.
    unsigned char term[2] = {E_IPC_SMALL_INTEGER_EXT, static_cast<unsigned char>(val)};
    appendRaw(term, sizeof term);
    ++m_item_count;
}

void CIPCParams::addSmallIntegers(const char* bytes, size_t count)
{
    if (count == 0)
        return;
    // All 2 * count bytes are set aside at once, and each byte becomes one element of the buffer.
    unsigned char* out = extend(2 * count);
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = E_IPC_SMALL_INTEGER_EXT;
        out[2 * i + 1] = static_cast<unsigned char>(bytes[i]);
    }
    m_item_count += count;
}

void CIPCParams::add(const std::string& str)
{
    // Up to 65535 bytes fit the 2-byte length of STRING_EXT; an empty string gives 6B 00 00.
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
        // The bytes are elements of the list, not of this buffer: the count is put back, and the
        // whole list counts as one below.
        const size_t count = m_item_count;
        addSmallIntegers(str.data(), str.size());
        m_item_count = count;
        appendTag(E_IPC_NIL);
    }
    ++m_item_count;
}

// A null pointer is written as the empty string.
void CIPCParams::add(const char* str) { add(std::string(str ? str : "")); }

// ASCII texts keep the classic SMALL_ATOM_EXT form. Other well-formed UTF-8 goes out as a
// UTF-8 atom, so that its characters survive; any other byte string is taken as Latin-1.
void CIPCParams::appendAtomTerm(const std::string& text)
{
    size_t chars = text.size();
    // For ASCII text the character count is the byte count; utf8_length is consulted only for
    // other text.
    bool utf8 = !ipc_atom::is_ascii(text) && ipc_atom::utf8_length(text, chars);
    // Checked before anything is written, so a refused atom leaves no half-written term.
    if (chars > ipc_atom::max_chars)
        throw PortException("badarg",
                            "atom of more than 255 characters: " + text.substr(0, 64) + "...");
    // A Latin-1 text of more than 255 bytes has already been refused, so only UTF-8 text reaches
    // the long form with its 2-byte length.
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
    // appendAtomTerm counts nothing, since it also writes the node inside pids and references; the
    // atom counts here.
    appendAtomTerm(str.as_str());
    ++m_item_count;
}

void CIPCParams::add(const binary_buffer& val) { addBinary(val.data(), val.size()); }

void CIPCParams::addBinary(const void* bytes, size_t count)
{
    // Refused before anything is written, since BINARY_EXT states its length in 4 bytes.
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
    // The empty list counts as one element.
    appendTag(E_IPC_NIL);
    ++m_item_count;
}

void CIPCParams::addElements(const CIPCParams& terms)
{
    // The terms become elements at this buffer's own level, adding their count to its count.
    appendRaw(terms.bytes(), terms.byteCount());
    m_item_count += terms.m_item_count;
    takeTail(terms);
}

void CIPCParams::takeTail(const CIPCParams& from)
{
    // A tail is only ever taken over, never cleared.
    if (from.m_tail)
        m_tail = from.m_tail;
}

void CIPCParams::add(const boost::shared_ptr<binary_buffer>& val)
{
    // A null pointer goes out as an empty binary.
    if (val)
        add(*val);
    else
        add(binary_buffer());
}

void CIPCParams::add(const pidext_t& val)
{
    // Only PID_EXT keeps the 1-byte creation; every other tag goes out as NEW_PID_EXT with a
    // 4-byte creation.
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
    // A reference without m_isext writes nothing and counts nothing.
    if (!val.m_isext)
        return;
    bool old = val.m_tag == E_IPC_NEW_REFERENCE_EXT;
    appendTag(old ? E_IPC_NEW_REFERENCE_EXT : E_IPC_NEWER_REFERENCE_EXT);
    // The count of id words comes first, then the node, the creation and the words.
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
    // The guid's bytes go out as they lie in memory.
    add(*reinterpret_cast<const unsigned char(*)[16]>(&val));
}

void CIPCParams::add(const CIPCParams& par, ipc_types_t tpe)
{
    // Refused before anything is written: a list's NIL would follow bytes that are made later.
    if (par.m_tail && tpe == E_IPC_ARRAY)
        throw std::logic_error("a term written in pieces cannot be followed by a list's end");
    switch (tpe) {
    case E_IPC_UNKNOWN:
        // Raw bytes carry no header and add nothing to the count of elements.
        appendRaw(par.bytes(), par.byteCount());
        takeTail(par);
        return;
    case E_IPC_SMALL_TUPLE_EXT:
    case E_IPC_LARGE_TUPLE_EXT:
        // A tuple of 300 elements asked as SMALL_TUPLE_EXT becomes LARGE_TUPLE_EXT with a 4-byte
        // arity.
        if (tpe == E_IPC_SMALL_TUPLE_EXT && par.m_item_count <= 0xFF) {
            appendTag(E_IPC_SMALL_TUPLE_EXT);
            write(static_cast<unsigned char>(par.m_item_count));
        } else {
            appendTag(E_IPC_LARGE_TUPLE_EXT);
            write(static_cast<unsigned int>(par.m_item_count));
        }
        appendRaw(par.bytes(), par.byteCount());
        takeTail(par);
        break;
    case E_IPC_ARRAY:
        appendTag(E_IPC_ARRAY);
        write(static_cast<unsigned int>(par.m_item_count));
        appendRaw(par.bytes(), par.byteCount());
        // A list's elements are followed by the NIL tail; an empty sub-buffer gives 6C 00 00 00 00
        // 6A.
        appendTag(E_IPC_NIL);
        break;
    default:
        // Any other kind writes nothing and counts nothing.
        return;
    }
    // The whole tuple or list counts as one element of this buffer.
    ++m_item_count;
}
