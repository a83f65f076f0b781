// Decodes one term of any kind the codec reads and writes it again with the codec's writers;
// used by the round-trip test program and by the random-input test.
#pragma once

#include <string>

#include "Common/codec/ipcparams.h"

namespace codec_copy {

// Declared ahead because copyElements and copyTerm call each other to copy nested tuples and
// arrays.
inline bool copyTerm(CIPCParams& in, CIPCParams& out);

// Reads the whole tuple or array into `elements`, then copies its elements one at a time until
// gettype() reads 0 (nothing left); the copies are added as one term of `kind`, and any element
// the codec refuses fails the whole copy.
inline bool copyElements(CIPCParams& in, CIPCParams& out, ipc_types_t kind)
{
    CIPCParams elements, copied;
    if (!in.get(elements))
        return false;
    while (elements.gettype() != 0)
        if (!copyTerm(elements, copied))
            return false;
    out.add(copied, kind);
    return true;
}

template <class T>
inline bool copyValue(CIPCParams& in, CIPCParams& out)
{
    T value{};
    if (!in.get(value))
        return false;
    out.add(value);
    return true;
}

inline bool copyInteger(CIPCParams& in, CIPCParams& out)
{
    // Falls back to an unsigned read when the signed one fails, so big integers of either range
    // can be copied.
    return copyValue<long long>(in, out) || copyValue<unsigned long long>(in, out);
}

inline bool copyTerm(CIPCParams& in, CIPCParams& out)
{
    switch (static_cast<unsigned char>(in.gettype())) {
    case E_IPC_SMALL_INTEGER_EXT:
        return copyValue<char>(in, out);
    case E_IPC_I4:
        return copyValue<int>(in, out);
    case E_IPC_SMALL_BIG_EXT:
    case E_IPC_LARGE_BIG_EXT:
        return copyInteger(in, out);
    case E_IPC_ATOM_EXT:
    case E_IPC_SMALL_ATOM_EXT:
    case E_IPC_ATOM_UTF8_EXT:
    case E_IPC_SMALL_ATOM_UTF8_EXT:
        return copyValue<atom_string>(in, out);
    case E_IPC_STRING_EXT:
        return copyValue<std::string>(in, out);
    case E_IPC_BINARY_EXT:
        return copyValue<binary_buffer>(in, out);
    case E_IPC_PID_EXT:
    case E_IPC_NEW_PID_EXT:
        return copyValue<pidext_t>(in, out);
    case E_IPC_NEW_REFERENCE_EXT:
    case E_IPC_NEWER_REFERENCE_EXT:
        return copyValue<reference_t>(in, out);
    case E_IPC_NIL:
        // Nil has no payload, so its one tag byte is skipped by hand and the tag written back.
        in.m_bs.read(1);
        out << E_IPC_NIL;
        return true;
    case E_IPC_SMALL_TUPLE_EXT:
    case E_IPC_LARGE_TUPLE_EXT:
        // Both tuple tags are rebuilt through the small-tuple kind.
        return copyElements(in, out, E_IPC_SMALL_TUPLE_EXT);
    case E_IPC_ARRAY:
        return copyElements(in, out, E_IPC_ARRAY);
    // Any tag not listed is refused, which the round-trip tool answers with {error, "refused"}.
    default:
        return false;
    }
}

}  // namespace codec_copy
