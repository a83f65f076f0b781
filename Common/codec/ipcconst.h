// Tags of the Erlang external term format that the term codec knows.
#pragma once

enum ipc_types_t : unsigned int {
    E_IPC_UNKNOWN = 0,  // end of the bytes; raw append of another buffer
    E_IPC_NEW_FLOAT_EXT = 70,
    E_IPC_ATOM_CACHE_REF = 82,
    E_IPC_NEW_PID_EXT = 88,  // pid with a 4-byte creation (OTP 23 and later)
    E_IPC_NEW_PORT_EXT = 89,
    E_IPC_NEWER_REFERENCE_EXT = 90,  // reference with a 4-byte creation (OTP 23 and later)
    E_IPC_SMALL_INTEGER_EXT = 97,
    E_IPC_I4 = 98,
    E_IPC_FLOAT_EXT = 99,
    E_IPC_ATOM_EXT = 100,
    E_IPC_REFERENCE_EXT = 101,
    E_IPC_PORT_EXT = 102,
    E_IPC_PID_EXT = 103,
    E_IPC_SMALL_TUPLE_EXT = 104,
    E_IPC_LARGE_TUPLE_EXT = 105,
    E_IPC_NIL = 106,
    E_IPC_STRING_EXT = 107,
    E_IPC_ARRAY = 108,
    E_IPC_BINARY_EXT = 109,
    E_IPC_SMALL_BIG_EXT = 110,
    E_IPC_LARGE_BIG_EXT = 111,
    E_IPC_NEW_FUN_EXT = 112,
    E_IPC_EXPORT_EXT = 113,
    E_IPC_NEW_REFERENCE_EXT = 114,
    E_IPC_SMALL_ATOM_EXT = 115,
    E_IPC_MAP_EXT = 116,
    E_IPC_ATOM_UTF8_EXT = 118,
    E_IPC_SMALL_ATOM_UTF8_EXT = 119,
    E_IPC_V4_PORT_EXT = 120,
    E_IPC_BIT_BINARY_EXT = 77,
};

// Deeper terms are refused: real requests nest fewer than 10 levels, and every walk of a term
// must stay well inside the 128 KiB stack of the runtime's asynchronous threads.
constexpr unsigned int IPC_MAX_TERM_DEPTH = 128;
