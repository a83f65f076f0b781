// The binary form of a list: the runtime's external term format (after its version byte) of
// [{WordCount, HashFunc, Filter}, ...], read through the shared term codec.
#pragma once

#include "Common/codec/ipcparams.h"
#include "nif/bloomset/src/bloom_list.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One decoded level.
struct level_t {
    uint32_t wordcount = 0;
    uint32_t hashfunc = 0;
    std::vector<char> filter;
};

// A count stored as SMALL_INTEGER_EXT or INTEGER_EXT, the latter taken as unsigned 32 bits
// (term_to_binary writes counts from 2^31 on as big integers, which do not read); false, with
// `count` and the cursor left as they are, for a term of another kind.
bool read_level_count(CIPCParams& level, uint32_t& count);

// Reads one level from a tuple or list; a field that does not read keeps its value and the
// next field is read from the same term. False, nothing consumed, for any other term.
bool getparam(CIPCParams& request, level_t& obj);

// Reads the levels of a binary form: the bytes after its first (version) byte hold one list
// or tuple of levels. False for an empty binary, a text term (a bare [] included) and a
// level that is neither a tuple nor a list; throws Utils::Serializer::exception for a form
// that is cut short or nested too deeply.
bool read_binary_form(uint8_t const* bytes, size_t size, std::vector<level_t>& levels);

// Whether a stored level may be loaded: its byte count must fit a signed 32-bit count and a
// query tests at most max_hash_count positions. The stored count is compared whole (a count
// cut to 32 bits and read as signed would let 2^31, 2^32 + 1 or -1 in), and it must fit the
// level's signed 32-bit hash count.
bool acceptable_level(uint64_t hash_count, size_t bytes, uint64_t max_hash_count);

// Appends one base level per decoded level; false, at the first refused level or at the one
// that would take the list past max_list_bytes, otherwise.
bool load_binary_levels(std::vector<level_t> const& levels, uint64_t max_hash_count, fbl_t& list,
                        uint64_t max_list_bytes = fbl_t::unlimited);
