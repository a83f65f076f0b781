// The readers of CIPCParams. Each peeks the tag and consumes nothing for a term of another
// kind; integers that do not fit the target read as false, also consuming nothing.
#include "Common/codec/ipcparams.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Common/codec/ipcatom_text.h"
#include "Common/codec/ipcterm_walk.h"
#include "Common/memory/ByteBuffers.h"

typedef Utils::Serializer::Pos Pos;

namespace {

bool is_atom_tag(unsigned char t)
{
    return t == E_IPC_ATOM_EXT || t == E_IPC_SMALL_ATOM_EXT || t == E_IPC_ATOM_UTF8_EXT ||
           t == E_IPC_SMALL_ATOM_UTF8_EXT;
}

}  // namespace

// Atom texts come out as UTF-8 whatever tag carried them.
bool CIPCParams::readAtomText(std::string& text)
{
    // The tag is taken first because it decides the width of the length that follows: the small
    // forms carry a one-byte length, the others a two-byte one.
    unsigned char tag = m_bs.read_uint8();
    bool small = tag == E_IPC_SMALL_ATOM_EXT || tag == E_IPC_SMALL_ATOM_UTF8_EXT;
    std::string raw;
    if (!m_bs.read_string(raw, small ? 1 : 2))
        return false;
    bool latin1 = tag == E_IPC_SMALL_ATOM_EXT || tag == E_IPC_ATOM_EXT;
    // Latin-1 text that is all ASCII is already valid UTF-8 and is kept as it is; only bytes above
    // 127 need converting, each into two UTF-8 bytes (0xE9 becomes 0xC3 0xA9).
    text =
        latin1 && !ipc_atom::is_ascii(raw) ? ipc_atom::latin1_to_utf8(raw.data(), raw.size()) : raw;
    return true;
}

// A list of small integers, one byte of text each, closed by nil.
bool CIPCParams::readListText(std::string& text)
{
    // Reached only from get(std::string) after it has seen E_IPC_ARRAY, so this byte is the list
    // tag; the four-byte element count follows.
    m_bs.read_uint8();
    Pos count = m_bs.read_uint32();
    std::string out;
    // Each small-integer element takes two bytes, so the reservation is capped at half the bytes
    // left: a count of 4 billion with 10 bytes left reserves only 5.
    out.reserve(static_cast<size_t>(std::min<Pos>(count, m_bs.left() / 2)));
    for (Pos i = 0; i < count; ++i) {
        // Any element that is not a small integer means the list is not text.
        if (peekTag() != E_IPC_SMALL_INTEGER_EXT)
            return false;
        out += static_cast<char>(m_bs.read(2)[1]);
    }
    // A list with an improper tail is not text either.
    if (peekTag() != E_IPC_NIL)
        return false;
    m_bs.read(1);
    // Swapping at the end leaves val untouched unless the whole list, nil included, was read.
    text.swap(out);
    return true;
}

bool CIPCParams::getEmptyList()
{
    if (m_bs.done() || peekTag() != E_IPC_NIL)
        return false;
    m_bs.read(1);
    return true;
}

bool CIPCParams::get(std::string& val)
{
    if (m_bs.done())
        return false;
    unsigned char tag = peekTag();
    if (is_atom_tag(tag))
        return readAtomText(val);
    // Strings arrive in several shapes: STRING_EXT with a two-byte length, BINARY_EXT with a
    // four-byte one, nil as the empty string, or a list of small integers.
    switch (tag) {
    case E_IPC_STRING_EXT:
        m_bs.read(1);
        return m_bs.read_string(val, 2);
    case E_IPC_BINARY_EXT:
        m_bs.read(1);
        return m_bs.read_string(val, 4);
    case E_IPC_NIL:
        m_bs.read(1);
        val.clear();
        return true;
    case E_IPC_ARRAY:
        return readListText(val);
    default:
        return false;
    }
}

bool CIPCParams::get(atom_string& val)
{
    if (m_bs.done() || !is_atom_tag(peekTag()))
        return false;
    std::string text;
    if (!readAtomText(text))
        return false;
    val = text;
    return true;
}

// Any atom is consumed, and only the atom true gives true: false, or any other atom, gives false
// with the call still succeeding. A term that is not an atom reads false and consumes nothing.
bool CIPCParams::get(bool& val)
{
    atom_string text;
    if (!get(text))
        return false;
    val = text.as_str() == "true";
    return true;
}

// Sign and magnitude of an integer term within the given bounds; false, consuming nothing,
// for another kind of term or a value out of bounds.
bool CIPCParams::readInteger(const IntegerBounds& bounds, bool& negative,
                             unsigned long long& magnitude)
{
    if (m_bs.done())
        return false;
    // Kept so that a value found out of bounds, after its bytes are read, can put the cursor back.
    Pos start = m_bs.pos();
    unsigned char tag = peekTag();
    bool beyond64 = false;
    if (tag == E_IPC_SMALL_INTEGER_EXT || tag == E_IPC_I4) {
        m_bs.read(1);
        // SMALL_INTEGER_EXT holds an unsigned byte (0 to 255); I4 holds a signed 32-bit value.
        long long v = tag == E_IPC_SMALL_INTEGER_EXT ? m_bs.read_uint8() : m_bs.read_int32();
        negative = v < 0;
        // Negating in unsigned arithmetic avoids overflow at the lowest value: -2147483648 gives
        // magnitude 2^31, which equals kInt.maxNegative.
        magnitude = negative ? 0ULL - static_cast<unsigned long long>(v)
                             : static_cast<unsigned long long>(v);
    } else if (bounds.allowBig && (tag == E_IPC_SMALL_BIG_EXT || tag == E_IPC_LARGE_BIG_EXT)) {
        m_bs.read(1);
        // The small big form carries a one-byte digit count, the large one a four-byte count.
        Pos digits = tag == E_IPC_SMALL_BIG_EXT ? m_bs.read_uint8() : m_bs.read_uint32();
        const unsigned char* p = m_bs.read(1 + digits);  // sign byte and digits, tested first
        negative = p[0] != 0;
        magnitude = 0;
        // Digits are little-endian. The first eight fill the 64-bit magnitude, and any nonzero
        // digit after them marks the value as too large; zero digits beyond the eighth do no harm.
        for (Pos i = 0; i < digits; ++i) {
            if (i < 8)
                magnitude |= static_cast<unsigned long long>(p[1 + i]) << (8 * i);
            else
                beyond64 = beyond64 || p[1 + i] != 0;
        }
    } else {
        return false;
    }
    // -5 read as unsigned gives negative with magnitude 5, which exceeds maxNegative 0, so the
    // cursor goes back to start and the read fails.
    if (beyond64 || magnitude > (negative ? bounds.maxNegative : bounds.maxPositive)) {
        m_bs.set_pos(start);
        return false;
    }
    return true;
}

namespace {

template <class T>
T from_sign_and_magnitude(bool negative, unsigned long long magnitude)
{
    // The unsigned negation gives the two's-complement pattern: for long long, a magnitude of 2^63
    // that is negative becomes LLONG_MIN.
    return negative ? static_cast<T>(0ULL - magnitude) : static_cast<T>(magnitude);
}

// kInt accepts no big forms and lets the negative side reach 2^31, so INT_MIN fits. The unsigned
// bounds refuse every negative value, and the 64-bit bounds accept big forms, since values beyond
// 32 bits arrive only that way.
const CIPCParams::IntegerBounds kInt = {false, INT_MAX, 1ULL << 31};
const CIPCParams::IntegerBounds kUnsigned = {false, UINT_MAX, 0};
const CIPCParams::IntegerBounds kUnsigned64 = {true, ULLONG_MAX, 0};
const CIPCParams::IntegerBounds kSigned64 = {true, LLONG_MAX, 1ULL << 63};

}  // namespace

template <class T>
bool CIPCParams::readBounded(const IntegerBounds& bounds, T& val)
{
    bool negative;
    unsigned long long magnitude;
    if (!readInteger(bounds, negative, magnitude))
        return false;
    val = from_sign_and_magnitude<T>(negative, magnitude);
    return true;
}

// get(int) comes here only when readDirectInt did not take the term, for example because fewer
// than five bytes follow an I4 tag.
bool CIPCParams::readCheckedInt(int& val) { return readBounded(kInt, val); }
bool CIPCParams::get(unsigned int& val) { return readBounded(kUnsigned, val); }
bool CIPCParams::get(unsigned long long& val) { return readBounded(kUnsigned64, val); }
bool CIPCParams::get(long long& val) { return readBounded(kSigned64, val); }

// Goes through the 64-bit signed reader, so the bounds checked are those of long long.
bool CIPCParams::get(long& val)
{
    long long v;
    if (!get(v))
        return false;
    val = static_cast<long>(v);
    return true;
}

bool CIPCParams::get(unsigned long& val)
{
    unsigned long long v;
    if (!get(v))
        return false;
    val = static_cast<unsigned long>(v);
    return true;
}

bool CIPCParams::get(binary_buffer& val)
{
    if (m_bs.done() || peekTag() != E_IPC_BINARY_EXT)
        return false;
    m_bs.read(1);
    Pos length = m_bs.read_uint32();
    const unsigned char* p = m_bs.read(length);  // tested before anything is allocated
    Utils::ByteBuffers::assign(val.byteArray(), p, static_cast<size_t>(length));
    return true;
}

bool CIPCParams::get(binary_span& val)
{
    if (m_bs.done() || peekTag() != E_IPC_BINARY_EXT)
        return false;
    m_bs.read(1);
    Pos length = m_bs.read_uint32();
    // The span points into the bytes being read, so it is good only as long as those bytes stay
    // where they are, unchanged.
    val.data = m_bs.read(length);  // tested against the bytes left
    val.size = static_cast<size_t>(length);
    return true;
}

// A null pointer reads false and consumes nothing.
bool CIPCParams::get(boost::shared_ptr<binary_buffer>& val) { return val ? get(*val) : false; }

uint32_t CIPCParams::readCreation(bool wide)
{
    // The creation field is four bytes wide in the NEW pid and NEWER reference forms, and one byte
    // otherwise.
    return wide ? m_bs.read_uint32() : m_bs.read_uint8();
}

bool CIPCParams::get(pidext_t& val)
{
    if (m_bs.done())
        return false;
    unsigned char tag = peekTag();
    if (tag != E_IPC_PID_EXT && tag != E_IPC_NEW_PID_EXT)
        return false;
    m_bs.read(1);
    // The pid is built in a local, so val changes only once every field has been read.
    pidext_t pid;
    atom_string node;
    if (!get(node))
        return false;
    pid.m_node = node.as_str();
    pid.m_id = m_bs.read_uint32();
    pid.m_serial = m_bs.read_uint32();
    pid.m_creation = readCreation(tag == E_IPC_NEW_PID_EXT);
    pid.m_tag = tag;
    val = pid;
    return true;
}

bool CIPCParams::get(reference_t& val)
{
    if (m_bs.done())
        return false;
    unsigned char tag = peekTag();
    if (tag != E_IPC_NEW_REFERENCE_EXT && tag != E_IPC_NEWER_REFERENCE_EXT)
        return false;
    m_bs.read(1);
    Pos ids = m_bs.read_uint16();
    atom_string node;
    if (!get(node))
        return false;
    val.m_node = node.as_str();
    val.m_creation = readCreation(tag == E_IPC_NEWER_REFERENCE_EXT);
    m_bs.get(4 * ids);  // all ids present before any is stored
    for (Pos i = 0; i < ids; ++i)
        val.id.push_back(m_bs.read_uint32());
    val.m_isext = true;
    val.m_tag = tag;
    return true;
}

// The whole tuple or list is walked on a probe first: a term cut short, nested too deeply,
// holding an unknown tag or ending in an improper tail leaves the cursor where it stood.
bool CIPCParams::measureNested(NestedSpan& span) const
{
    if (m_bs.done())
        return false;
    unsigned char tag = peekTag();
    if (tag != E_IPC_SMALL_TUPLE_EXT && tag != E_IPC_LARGE_TUPLE_EXT && tag != E_IPC_ARRAY)
        return false;
    // The walk runs on a copy of the reader, so m_bs does not move unless the whole term is sound.
    Utils::BufferSerializer probe = m_bs;
    probe.read(1);
    // A small tuple carries a one-byte arity; a large tuple and a list carry four bytes.
    span.count = tag == E_IPC_SMALL_TUPLE_EXT ? probe.read_uint8() : probe.read_uint32();
    span.first = probe.pos();
    // Passing m_depth makes the depth limit count the containers this buffer is already inside.
    if (walk_elements(probe, m_depth, span.count) != TermWalk::ok)
        return false;
    span.end = probe.pos();
    if (tag == E_IPC_ARRAY) {
        if (*probe.get(1) != E_IPC_NIL)
            return false;
        probe.read(1);
    }
    span.after = probe.pos();
    return true;
}

// par receives only the element bytes, without the header or the nil tail, and itemCount set to
// the arity. It then holds the elements as if each had been added in turn: for a two-element tuple
// of small integers, that is the bytes of the two elements and itemCount 2.
bool CIPCParams::get(CIPCParams& par)
{
    NestedSpan span;
    if (!measureNested(span))
        return false;
    const unsigned char* bytes = m_bs.begin();
    // par stops viewing and lets go of any outside store, so the copy lands in its own vector.
    par.m_view = false;
    par.adv.detach();
    Utils::ByteBuffers::assign(par.adv.data, bytes + span.first,
                               static_cast<size_t>(span.end - span.first));
    par.m_item_count = static_cast<size_t>(span.count);
    par.m_depth = 0;
    par.m_directReads = m_directReads;  // read out of this buffer, read the same way
    par.repoint(0);
    // The cursor moves past the whole term, including a list's nil.
    m_bs.set_pos(span.after);
    return true;
}

bool CIPCParams::readSixteenBytes(unsigned char* out)
{
    if (m_bs.done() || peekTag() != E_IPC_BINARY_EXT)
        return false;
    m_bs.read(1);
    Pos length = m_bs.read_uint32();
    const unsigned char* p = m_bs.read(length);
    // Only the first 16 bytes of a longer binary are copied, though all its bytes are consumed.
    // With a shorter binary, the rest of out keeps what it held.
    std::memcpy(out, p, static_cast<size_t>(std::min<Pos>(length, 16)));
    return true;
}

bool CIPCParams::get(unsigned char (&val)[16]) { return readSixteenBytes(val); }

bool CIPCParams::get(guid_t& val)
{
    // The guid's bytes are filled in the order the binary holds them.
    return readSixteenBytes(reinterpret_cast<unsigned char*>(&val));
}
