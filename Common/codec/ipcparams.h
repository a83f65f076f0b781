// CIPCParams: a buffer of Erlang external-term-format terms (without the version byte 131),
// with an element counter and a cursor that is the write position while the buffer is built
// and the read position once it is rewound with reset_pos().
//
// This header holds the plain values: add() appends one term, get() takes one off. Readers
// return false and consume nothing when the next term is not of their kind; a term cut short
// raises Utils::Serializer::exception. Lengths read off the input are checked against the bytes
// left before anything is allocated, and terms nested deeper than IPC_MAX_TERM_DEPTH containers
// are refused.
//
// The rest of the codec, by job, is included at the end; include this header, not those:
//   Common/codec/ipcparam_family.h  addparam/getparam: values, containers, records, named
//                                   fields (what commands and record codecs use)
//   Common/codec/ipcparam_direct.h  the one-pass fast path of its list and tuple readers
//   Common/codec/ipcbuild.h         building a tuple or list in place, going back, tails
//   Common/codec/ipcinplace.h       reading a tuple or list where it stands, reading in steps
//   Common/codec/ipcstore.h         the bytes themselves: own vector or an outside store
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Common/codec/TermTail.h"
#include "Common/codec/guid.h"
#include "Common/codec/ipcconst.h"
#include "Common/codec/ipcstore.h"
#include "Common/codec/ipcvalues.h"
#include "Common/codec/serializer.h"

class CIPCParams {
public:
    typedef TermByteStore advance;

    CIPCParams();
    // A buffer whose lists and tuples are read by the checked readers alone, never by the
    // one-pass readers tried first otherwise: for the tests and benchmarks that compare the two.
    // Copies and the buffers read out of it (get(CIPCParams&)) read the same way.
    struct CheckedReadsOnly {};
    explicit CIPCParams(CheckedReadsOnly);
    CIPCParams(const CIPCParams& other);
    CIPCParams& operator=(const CIPCParams& other);
    ~CIPCParams() = default;

    void add_buffer(const void* buffer, size_t count);
    // Takes over `bytes` as the whole content without copying them; the cursor goes to the
    // first byte. For requests of many megabytes that would otherwise be copied once more.
    void adopt_buffer(std::vector<unsigned char>&& bytes);
    // Reads `count` bytes that stay where they are: a request in the runtime's own binary.
    // The bytes must outlive the buffer and every copy of it (copies view the same bytes);
    // a write first copies them into the buffer's own store.
    void view(const void* bytes, size_t count);
    bool isView() const { return m_view; }
    // Room for `count` more bytes, so that a writer that knows its size grows the store once.
    void reserve(size_t count) { adv.incSize(count); }
    // The bytes go to `store` from now on, those written so far first; null gives them back to
    // adv.data. The store must outlive its use here.
    void attach(ITermStore* store);
    // Forgets the outside store, whose bytes stay there; answers how many were written.
    size_t detach();
    void reset_pos() { m_bs.reset(); }
    bool empty() const { return m_bs.done(); }
    char gettype() const { return m_bs.done() ? 0 : static_cast<char>(peekTag()); }

    // Every byte the buffer holds or views (what was written, or what is being read), and how
    // many elements were added at the top (after get(CIPCParams&): the term's arity).
    const unsigned char* bytes() const { return m_view ? m_bs.begin() : adv.lpdata(); }
    size_t byteCount() const { return m_view ? static_cast<size_t>(m_bs.size()) : adv.length(); }
    std::vector<unsigned char> copyBytes() const
    {
        return std::vector<unsigned char>(bytes(), bytes() + byteCount());
    }
    size_t itemCount() const { return m_item_count; }

    CIPCParams& operator<<(ipc_types_t tag);
    CIPCParams& operator<<(unsigned char v);
    CIPCParams& operator<<(unsigned short v);
    CIPCParams& operator<<(int v);
    CIPCParams& operator<<(unsigned int v);
    template <typename T>
    void write(T v);  // big-endian, no element counted

    void add(bool val);
    void add(int val);
    void add(unsigned int val);
    void add(unsigned long long val);
    void add(long long val);
    void add(long val) { add(static_cast<long long>(val)); }                    // int64_t
    void add(unsigned long val) { add(static_cast<unsigned long long>(val)); }  // uint64_t
    void add(char val);
    // `count` SMALL_INTEGER_EXT elements, one per byte, written in one pass (what add(char)
    // gives byte by byte, for the long byte lists that commands answer with).
    void addSmallIntegers(const char* bytes, size_t count);
    void add(const std::string& str);
    void add(const char* str);
    // Throws PortException for an atom of more than 255 characters, which the runtime refuses.
    void add(const atom_string& str);
    void add(const binary_buffer& val);
    void add(const boost::shared_ptr<binary_buffer>& val);
    void add(const pidext_t& val);
    void add(const reference_t& val);
    void add(const unsigned char (&val)[16]);
    void add(const guid_t& val);
    // A tuple of more than 255 elements is closed as LARGE_TUPLE_EXT whatever tpe says.
    void add(const CIPCParams& par, ipc_types_t tpe);
    // The empty list [] as one element (inside a list, the codec's "nothing": [[]]).
    void addEmptyList();
    // A binary of `count` bytes; longer than 2^32 - 1 bytes throws std::length_error.
    void addBinary(const void* bytes, size_t count);
    // The terms already encoded in `terms`, appended as further elements of this buffer.
    void addElements(const CIPCParams& terms);

    bool get(bool& val);
    bool get(int& val);
    bool get(unsigned int& val);
    bool get(unsigned long long& val);
    bool get(long long& val);
    bool get(long& val);
    bool get(unsigned long& val);
    bool get(char& val);
    bool get(std::string& val);
    bool get(atom_string& val);
    bool get(binary_buffer& val);
    bool get(binary_span& val);  // BINARY_EXT only, without copying its bytes
    bool get(boost::shared_ptr<binary_buffer>& val);
    bool get(pidext_t& val);
    bool get(reference_t& val);
    bool get(CIPCParams& par);
    bool get(unsigned char (&val)[16]);
    bool get(guid_t& val);
    // Consumes an empty list; false, consuming nothing, for any other term.
    bool getEmptyList();

    // Building in place: Common/codec/ipcbuild.h says which of these to use.
    struct Nested;
    struct Mark;
    class InPlace;
    Nested open(ipc_types_t kind);
    void close(const Nested& nested);
    void closeList(const Nested& nested);
    void abandon(const Nested& nested);
    Mark mark() const;
    void rewind(const Mark& mark);
    void addTail(const boost::shared_ptr<const ITermTail>& tail);
    const boost::shared_ptr<const ITermTail>& tail() const { return m_tail; }

    // Reading in place: Common/codec/ipcinplace.h says which of these to use.
    class Inside;
    class KeepCursor;
    class Deeper;
    class Walker;
    bool enterContainer(uint32_t& arity);
    bool readHeader(unsigned char& tag, uint32_t& count);
    bool readNilTail() { return getEmptyList(); }
    void requireBytes(Utils::Serializer::Pos count) const;
    const unsigned char* readRaw(Utils::Serializer::Pos count);
    bool readBigHeader(bool& negative, uint64_t& digits);
    template <class Read>
    bool attempt(Read read);
    unsigned depth() const { return m_depth; }
    bool directReads() const { return m_directReads; }
    Utils::Serializer::Pos position() const { return m_bs.pos(); }
    void seek(Utils::Serializer::Pos pos) { m_bs.set_pos(pos); }

    advance adv;
    size_t m_item_count;
    Utils::BufferSerializer m_bs;

    // What an integer reader accepts: big forms or not, and the largest magnitudes.
    struct IntegerBounds {
        bool allowBig;
        unsigned long long maxPositive;
        unsigned long long maxNegative;
    };

private:
    struct NestedSpan;

    void takeTail(const CIPCParams& from);
    void appendRaw(const void* bytes, size_t count);
    // Appends `count` bytes for the caller to fill; the cursor stays at the end.
    unsigned char* extend(size_t count);
    void ownViewedBytes();
    void appendTag(unsigned char tag) { appendRaw(&tag, 1); }
    void appendAtomTerm(const std::string& text);
    void repoint(Utils::Serializer::Pos pos);
    bool measureNested(NestedSpan& span) const;
    unsigned char peekTag() const { return *m_bs.get(1); }
    bool readHeaderChecked(unsigned char& tag, uint32_t& count);
    bool readAtomText(std::string& text);
    bool readListText(std::string& text);
    bool readInteger(const IntegerBounds& bounds, bool& negative, unsigned long long& magnitude);
    template <class T>
    bool readBounded(const IntegerBounds& bounds, T& val);
    uint32_t readCreation(bool wide);
    bool readSixteenBytes(unsigned char* out);
    bool readDirectInt(int& val);
    bool readCheckedInt(int& val);

    boost::shared_ptr<const ITermTail> m_tail;
    bool m_view = false;
    unsigned m_depth = 0;
    bool m_directReads = true;
};

inline void CIPCParams::appendRaw(const void* bytes, size_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    std::vector<unsigned char>& d = adv.data;
    if (!m_view && !adv.m_store) {
        // The common case, kept in line: the buffer's own vector, whose new bytes are
        // copied once (not zeroed first).
        if (d.capacity() - d.size() < count)
            adv.growFor(count);
        const Utils::Serializer::Pos pos = m_bs.pos();
        d.insert(d.end(), p, p + count);
        m_bs.init(d.data(), d.size());
        m_bs.set_pos(pos + count);
        return;
    }
    if (count != 0)
        std::memcpy(extend(count), p, count);
}

inline unsigned char* CIPCParams::extend(size_t count)
{
    if (m_view)
        ownViewedBytes();
    const Utils::Serializer::Pos pos = m_bs.pos();
    unsigned char* at = adv.extend(count);
    m_bs.init(adv.lpdata(), adv.length());
    m_bs.set_pos(pos + count);
    return at;
}

// Small integers are the commonest element of long lists and tuples: read in line.
inline bool CIPCParams::readDirectInt(int& val)
{
    if (!m_bs.has(2))
        return false;
    const Utils::Serializer::Pos pos = m_bs.pos();
    const unsigned char* p = m_bs.begin() + pos;
    if (p[0] == E_IPC_SMALL_INTEGER_EXT) {
        val = p[1];
        m_bs.set_pos(pos + 2);
        return true;
    }
    if (p[0] == E_IPC_I4 && m_bs.has(5)) {
        val = static_cast<int32_t>((uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) |
                                   (uint32_t(p[3]) << 8) | uint32_t(p[4]));
        m_bs.set_pos(pos + 5);
        return true;
    }
    return false;
}

inline bool CIPCParams::get(int& val) { return readDirectInt(val) || readCheckedInt(val); }

// The bytes of byte lists, read in line as well.
inline bool CIPCParams::get(char& val)
{
    if (m_bs.done() || peekTag() != E_IPC_SMALL_INTEGER_EXT)
        return false;
    val = static_cast<char>(m_bs.read(2)[1]);
    return true;
}

// Byte length of the one term at the cursor; the cursor is put back. Throws
// Utils::Serializer::exception for a term cut short, with an unknown tag or nested too deeply.
size_t get_size(Utils::BufferSerializer& bs);
// Walks one term from the cursor, leaves the cursor behind it, returns the bytes walked.
size_t get_size_helper(Utils::BufferSerializer& bs);

#include "Common/codec/ipcbuild.h"
#include "Common/codec/ipcinplace.h"
#include "Common/codec/ipcparam_direct.h"
#include "Common/codec/ipcparam_family.h"
