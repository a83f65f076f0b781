// The term forms of a dictionary (Erlang external term format without the version byte):
//   {{ver, V}, {tresh_hold, [T, ...]}, {lvl, [Level, ...]}}
//   Level = {{weight, W}, {elements, N}, {hcount, H}, {data, <<Bits>>}}
// Members are found by their key in any order; a member that is missing or does not read keeps
// its default. Records are read in place: a level's bits stay in the term buffer until copied.
#pragma once

#include "nif/wordform/src/dictionary.h"

#include "Common/codec/ipcparams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wordform {

void addparam(CIPCParams& out, const dict_bloom_field_t& level);
void addparam(CIPCParams& out, const dict_t& dict);
// The dictionary bytes of a dictionary binary or file.
std::vector<unsigned char> dict_bytes(const dict_t& dict);

struct level_record {
    int32_t weight = 0;
    uint64_t elements = 0;
    int32_t hcount = dict_bloom_field_t::default_hcount;
    binary_span data;  // no bytes when the record has no binary `data`
};

struct dict_record {
    std::string ver = "1.0";
    std::vector<int32_t> tresh_hold;
    std::vector<level_record> lvl;
};

// The dictionary record at the cursor, read in one go (dict_record_reader.h reads it in steps),
// the cursor then behind it. False when the next term is not a whole tuple or proper list (also
// when it holds an unknown tag or is nested deeper than the codec reads) or when its level list
// holds more than `max_levels` elements; a term cut short raises the codec's overrun error.
bool read_dict_record(CIPCParams& in, dict_record& out, size_t max_levels);

}  // namespace wordform
