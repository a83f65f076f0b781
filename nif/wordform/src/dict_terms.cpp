#include "nif/wordform/src/dict_terms.h"

namespace wordform {
namespace {

// Thresholds come as a list or tuple of integers (read up to the first that is not one) or as a
// text, one threshold 0..255 per byte (an integer list the runtime sent as a string).
struct threshold_list {
    std::vector<int32_t> values;
};

bool getparam(CIPCParams& in, threshold_list& thresholds)
{
    CIPCParams::Inside list(in);
    if (list.entered()) {
        list.finish();
        int value;
        while (in.get(value))
            thresholds.values.push_back(value);
        return true;
    }
    std::string text;
    if (!in.get(text))
        return false;
    for (unsigned char c : text)
        thresholds.values.push_back(c);
    return true;
}

}  // namespace

void addparam(CIPCParams& out, const dict_bloom_field_t& level)
{
    CIPCParams::InPlace record(out, E_IPC_SMALL_TUPLE_EXT);
    ::addparam(out, "weight", int(level.weight));
    ::addparam(out, "elements", static_cast<unsigned long long>(level.elements));
    ::addparam(out, "hcount", int(level.hcount));
    binary_buffer bits(level.byte_count());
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
    return out.adv.data;
}

bool getparam(CIPCParams& in, level_record& level)
{
    CIPCParams::Inside record(in);
    if (!record.entered())
        return false;
    record.finish();
    ::getparam(in, "weight", level.weight);
    unsigned long long elements;
    if (::getparam(in, "elements", elements))
        level.elements = elements;
    ::getparam(in, "hcount", level.hcount);
    binary_span bits;
    level.data = ::getparam(in, "data", bits) ? bits : binary_span();
    return true;
}

// Whether the list at the cursor holds at most `most` elements (anything but a list: yes).
bool levels_within(CIPCParams& in, size_t most)
{
    CIPCParams::KeepCursor keep(in);
    unsigned char tag;
    uint32_t count;
    return !in.readHeader(tag, count) || count <= most;
}

bool read_dict_record(CIPCParams& in, dict_record& out, size_t max_levels)
{
    CIPCParams::Inside record(in);
    if (!record.entered())
        return false;
    record.finish();
    std::string ver;
    if (::getparam(in, "ver", ver))
        out.ver = ver;
    threshold_list thresholds;
    ::getparam(in, "tresh_hold", thresholds);
    out.tresh_hold = std::move(thresholds.values);
    bool too_many = false;
    getKeyed(in, "lvl", [&](CIPCParams& levels) {
        too_many = !levels_within(levels, max_levels);
        return !too_many && ::getparam(levels, out.lvl);  // levels up to the first element that is not a record
    });
    return !too_many;
}

}  // namespace wordform
