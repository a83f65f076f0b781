// CIPCParams: a buffer of Erlang external-term-format terms (without the version byte 131),
// with an element counter and a cursor that is the write position while the buffer is built
// and the read position once it is rewound with reset_pos().
//
// Readers (get) return false and consume nothing when the next term is not of their kind;
// a term cut short raises Utils::Serializer::exception. Lengths read off the input are checked
// against the bytes left before anything is allocated, and terms nested deeper than
// IPC_MAX_TERM_DEPTH containers are refused.
//
// The typed layer above it, addparam/getparam, is in Common/codec/ipcparam_family.h (included below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Common/codec/guid.h"
#include "Common/codec/TermTail.h"
#include "Common/codec/ipcconst.h"
#include "Common/codec/ipcvalues.h"
#include "Common/codec/serializer.h"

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

class CIPCParams {
public:
    class advance {
    public:
        // The bytes, unless an outside store holds them (attach()).
        std::vector<unsigned char> data;

        advance() = default;
        // A copy always owns its bytes, whoever held the original's.
        advance(const advance& other);
        advance& operator=(const advance& other);
        // Large stores are given back to Utils::ByteBuffers for the next buffer.
        ~advance();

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

    CIPCParams();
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

    // A last element whose bytes are written later, in pieces, by whoever sends the buffer
    // (Common/codec/TermTail.h). Nothing may be appended after it, and a buffer that holds one
    // goes into another only as its last element (a tuple's, or raw); it cannot close a list.
    void addTail(const boost::shared_ptr<const ITermTail>& tail);
    const boost::shared_ptr<const ITermTail>& tail() const { return m_tail; }

    // A tuple (E_IPC_SMALL_TUPLE_EXT) or list (E_IPC_ARRAY) built in place: open it, append
    // its elements to this buffer, close it. The result is the bytes add(sub, kind) gives for
    // a sub-buffer of the same elements, without copying them a second time.
    struct Nested {
        ipc_types_t kind;
        size_t at;           // byte offset of the tag
        size_t countBefore;  // m_item_count when it was opened
    };
    Nested open(ipc_types_t kind);
    void close(const Nested& nested);
    void abandon(const Nested& nested);  // drops what was appended since open

    // A point of the building to go back to, dropping whatever was appended after it.
    struct Mark {
        size_t at;
        size_t count;
        bool tail;
    };
    Mark mark() const { return Mark{adv.length(), m_item_count, bool(m_tail)}; }
    void rewind(const Mark& mark);

    // Opens on construction; a writer that throws before close() leaves no half-written term.
    class InPlace {
    public:
        InPlace(CIPCParams& buffer, ipc_types_t kind)
            : m_buffer(buffer), m_nested(buffer.open(kind))
        {
        }
        ~InPlace()
        {
            if (!m_closed)
                m_buffer.abandon(m_nested);
        }
        InPlace(const InPlace&) = delete;
        InPlace& operator=(const InPlace&) = delete;
        void close()
        {
            m_buffer.close(m_nested);
            m_closed = true;
        }

    private:
        CIPCParams& m_buffer;
        Nested m_nested;
        bool m_closed = false;
    };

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
    // Steps over the header of the tuple or list at the cursor, leaving the cursor on its first
    // element (its elements are not checked, so a term cut short further on still yields what
    // comes before the cut). False, consuming nothing, for any other term; a header cut short
    // throws Utils::Serializer::exception.
    bool enterContainer(uint32_t& arity);

    // Whether the one-pass readers are tried first (the default). Tests and benchmarks turn
    // them off to compare them with the checked readers alone.
    static bool directReads;

    // Runs `read()` at the cursor; when it answers false or runs into the end of the bytes, the
    // cursor goes back to where it stood and the answer is false. The direct readers try their
    // one-pass read this way and fall back to the checked one, so both answer alike.
    template <class Read>
    bool attempt(Read read);

    // Containers entered by the direct readers above the cursor: a term measured below them
    // counts them towards IPC_MAX_TERM_DEPTH, as the measure of the outer container would.
    class Deeper {
    public:
        explicit Deeper(CIPCParams& buffer) : m_buffer(buffer) { ++buffer.m_depth; }
        ~Deeper() { --m_buffer.m_depth; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;
        bool allowed() const { return m_buffer.m_depth <= IPC_MAX_TERM_DEPTH; }

    private:
        CIPCParams& m_buffer;
    };

    unsigned depth() const { return m_depth; }

    // The header of a tuple or list at the cursor, consumed: its tag and element count. False,
    // consuming nothing, for any other term; a header cut short throws.
    bool readHeader(unsigned char& tag, uint32_t& count);
    // Consumes the nil that ends a list; false, consuming nothing, for anything else.
    bool readNilTail() { return getEmptyList(); }

    advance adv;
    size_t m_item_count;
    Utils::BufferSerializer m_bs;

    // Reads a tuple or list in place, without copying its elements out: when the next term is
    // a whole tuple or list (as get(CIPCParams&) would take it), the cursor is narrowed to its
    // elements until the Inside goes. finish() then leaves the cursor behind the term, as the
    // copying reader does; without it the cursor goes back to where it stood.
    struct NestedSpan {
        Utils::Serializer::Pos count = 0, first = 0, end = 0, after = 0;
    };
    class Inside {
    public:
        explicit Inside(CIPCParams& buffer);
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
        bool entered() const { return m_entered; }
        void finish() { m_finished = true; }

    private:
        CIPCParams& m_buffer;
        Utils::Serializer::Pos m_start, m_size;
        NestedSpan m_span;
        bool m_entered = false;
        bool m_finished = false;
    };

    // Puts the cursor back where it stood when it goes: reading ahead without a copy.
    class KeepCursor {
    public:
        explicit KeepCursor(CIPCParams& buffer) : m_buffer(buffer), m_pos(buffer.m_bs.pos()) {}
        ~KeepCursor() { m_buffer.m_bs.set_pos(m_pos); }
        KeepCursor(const KeepCursor&) = delete;
        KeepCursor& operator=(const KeepCursor&) = delete;

    private:
        CIPCParams& m_buffer;
        Utils::Serializer::Pos m_pos;
    };

    // What an integer reader accepts: big forms or not, and the largest magnitudes.
    struct IntegerBounds {
        bool allowBig;
        unsigned long long maxPositive;
        unsigned long long maxNegative;
    };

private:
    void takeTail(const CIPCParams& from);

    boost::shared_ptr<const ITermTail> m_tail;

    void appendRaw(const void* bytes, size_t count)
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
    // Appends `count` bytes for the caller to fill; the cursor stays at the end.
    unsigned char* extend(size_t count)
    {
        if (m_view)
            ownViewedBytes();
        const Utils::Serializer::Pos pos = m_bs.pos();
        unsigned char* at = adv.extend(count);
        m_bs.init(adv.lpdata(), adv.length());
        m_bs.set_pos(pos + count);
        return at;
    }
    void ownViewedBytes();
    // Every byte the buffer holds or views.
    const unsigned char* wholeBytes() const { return m_view ? m_bs.begin() : adv.lpdata(); }
    size_t wholeLength() const { return m_view ? static_cast<size_t>(m_bs.size()) : adv.length(); }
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

    bool m_view = false;
    unsigned m_depth = 0;
};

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

inline bool CIPCParams::readHeader(unsigned char& tag, uint32_t& count)
{
    if (!m_bs.has(5))
        return readHeaderChecked(tag, count);
    const Utils::Serializer::Pos pos = m_bs.pos();
    const unsigned char* p = m_bs.begin() + pos;
    tag = p[0];
    if (tag == E_IPC_SMALL_TUPLE_EXT) {
        count = p[1];
        m_bs.set_pos(pos + 2);
        return true;
    }
    if (tag == E_IPC_LARGE_TUPLE_EXT || tag == E_IPC_ARRAY) {
        count = (uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 8) |
                uint32_t(p[4]);
        m_bs.set_pos(pos + 5);
        return true;
    }
    return false;
}

template <class Read>
bool CIPCParams::attempt(Read read)
{
    const Utils::Serializer::Pos start = m_bs.pos();
    const unsigned depth = m_depth;
    try {
        if (read())
            return true;
    } catch (const Utils::Serializer::exception&) {
    }
    m_bs.set_pos(start);
    m_depth = depth;
    return false;
}

// Byte length of the one term at the cursor; the cursor is put back. Throws
// Utils::Serializer::exception for a term cut short, with an unknown tag or nested too deeply.
size_t get_size(Utils::BufferSerializer& bs);
// Walks one term from the cursor, leaves the cursor behind it, returns the bytes walked.
size_t get_size_helper(Utils::BufferSerializer& bs);

#include "Common/codec/ipcparam_family.h"
