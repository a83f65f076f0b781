/*
 * Decodes the binary form of a list into level records and checks each one before it becomes a
 * base level. Decoding goes request, level, count. read_binary_form hands the bytes after the
 * version byte to the term codec. getparam reads each level's two counts and its filter.
 * load_binary_levels then checks every record with acceptable_level and a running byte total
 * before appending it.
 */
#include "nif/bloomset/src/level_form.h"

#include <climits>

bool read_level_count(CIPCParams& level, uint32_t& count)
{
    int value;
    if (!level.get(value))
        return false;
    // An INTEGER_EXT that reads as a negative int wraps into the unsigned range: -1 becomes
    // 4294967295, which acceptable_level then compares in full.
    count = static_cast<uint32_t>(value);
    return true;
}

bool getparam(CIPCParams& request, level_t& obj)
{
    CIPCParams level;
    if (!request.get(level))
        return false;
    read_level_count(level, obj.wordcount);
    read_level_count(level, obj.hashfunc);
    getparam(level, obj.filter);
    return true;
}

bool read_binary_form(uint8_t const* bytes, size_t size, std::vector<level_t>& levels)
{
    if (size == 0)
        return false;
    CIPCParams request;
    // A binary of one byte hands the codec an empty buffer.
    request.add_buffer(bytes + 1, size - 1);
    request.reset_pos();
    return getparam(request, levels);
}

bool acceptable_level(uint64_t hash_count, size_t bytes, uint64_t max_hash_count)
{
    // With max_hash_count 20, a count of 21 is refused, and so is a filter of 2^31 bytes whatever
    // its count.
    return bytes <= size_t(INT_MAX) && hash_count <= max_hash_count && hash_count <= INT_MAX;
}

bool load_binary_levels(std::vector<level_t> const& levels, uint64_t max_hash_count, fbl_t& list,
                        uint64_t max_list_bytes)
{
    uint64_t total = 0;
    for (auto const& level : levels) {
        // The total grows before the check, so the level that crosses max_list_bytes is itself
        // refused. Levels before it stay appended to `list`.
        total += level.filter.size();
        if (!acceptable_level(level.hashfunc, level.filter.size(), max_hash_count) ||
            total > max_list_bytes)
            return false;
        list.add_loaded_level(level.wordcount, static_cast<int>(level.hashfunc),
                              reinterpret_cast<uint8_t const*>(level.filter.data()),
                              level.filter.size());
    }
    return true;
}
