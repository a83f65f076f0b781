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
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Common/codec/guid.h"
#include "Common/codec/TermTail.h"
#include "Common/codec/ipcconst.h"
#include "Common/codec/ipcvalues.h"
#include "Common/codec/serializer.h"

class CIPCParams {
public:
    class advance {
    public:
        std::vector<unsigned char> data;

        uint32_t size() const { return static_cast<uint32_t>(data.size()); }
        unsigned char* lpdata() { return data.empty() ? nullptr : data.data(); }
        const unsigned char* lpdata() const { return data.empty() ? nullptr : data.data(); }
        void resize(size_t n) { data.resize(n); }
        void incSize(size_t add) { data.reserve(data.size() + add); }
        // Grows geometrically, so that a long run of appends copies each byte a bounded
        // number of times.
        void append(const void* buffer, size_t _size);
    };

    CIPCParams();
    CIPCParams(const CIPCParams& other);
    CIPCParams& operator=(const CIPCParams& other);
    ~CIPCParams() = default;

    void add_buffer(const void* buffer, size_t count);
    // Takes over `bytes` as the whole content without copying them; the cursor goes to the
    // first byte. For requests of many megabytes that would otherwise be copied once more.
    void adopt_buffer(std::vector<unsigned char>&& bytes);
    void reset_pos() { m_bs.reset(); }
    bool empty() const { return m_bs.done(); }
    char gettype() const;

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

    void appendRaw(const void* bytes, size_t count);
    void appendTag(unsigned char tag) { appendRaw(&tag, 1); }
    void appendAtomTerm(const std::string& text);
    void repoint(Utils::Serializer::Pos pos);
    bool measureNested(NestedSpan& span) const;
    unsigned char peekTag() const;
    bool readAtomText(std::string& text);
    bool readListText(std::string& text);
    bool readInteger(const IntegerBounds& bounds, bool& negative, unsigned long long& magnitude);
    template <class T>
    bool readBounded(const IntegerBounds& bounds, T& val);
    uint32_t readCreation(bool wide);
    bool readSixteenBytes(unsigned char* out);
};

// Byte length of the one term at the cursor; the cursor is put back. Throws
// Utils::Serializer::exception for a term cut short, with an unknown tag or nested too deeply.
size_t get_size(Utils::BufferSerializer& bs);
// Walks one term from the cursor, leaves the cursor behind it, returns the bytes walked.
size_t get_size_helper(Utils::BufferSerializer& bs);

#include "Common/codec/ipcparam_family.h"
