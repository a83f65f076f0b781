/*
 * Writes a dictionary and its levels as tuples of keyed members and turns that into bytes; reads a
 * record back by running the step reader once with no work limit.
 */
#include "nif/wordform/src/dict_terms.h"

#include "nif/wordform/src/dict_record_reader.h"

namespace wordform {

void addparam(CIPCParams& out, const dict_bloom_field_t& level)
{
    CIPCParams::InPlace record(out, E_IPC_SMALL_TUPLE_EXT);
    ::addparam(out, "weight", int(level.weight));
    ::addparam(out, "elements", static_cast<unsigned long long>(level.elements));
    ::addparam(out, "hcount", int(level.hcount));
    binary_buffer bits(level.byte_count());
    // An empty level still gets a binary with no bytes; only the copy is skipped.
    if (level.byte_count() != 0)
        std::copy(level.data(), level.data() + level.byte_count(), bits.data());
    ::addparam(out, "data", bits);
    record.close();
}

void addparam(CIPCParams& out, const dict_t& dict)
{
    CIPCParams::InPlace record(out, E_IPC_SMALL_TUPLE_EXT);
    ::addparam(out, "ver", dict.ver);
    ::addparam(out, "tresh_hold", std::vector<int>(dict.tresh_hold.begin(), dict.tresh_hold.end()));
    ::addparam(out, "lvl", dict.lvl);
    record.close();
}

std::vector<unsigned char> dict_bytes(const dict_t& dict)
{
    CIPCParams out;
    addparam(out, dict);
    return out.copyBytes();
}

bool read_dict_record(CIPCParams& in, dict_record& out, size_t max_levels)
{
    dict_record_reader reader(in, max_levels);
    work_budget unlimited = work_budget::unlimited();
    // With no limit, one step either finishes or refuses, so anything but done counts as a
    // refusal.
    if (reader.step(unlimited) != job_state::done)
        return false;
    out = std::move(reader.record());
    // The cursor is set behind the record only after a whole read.
    in.seek(reader.end());
    return true;
}

}  // namespace wordform
