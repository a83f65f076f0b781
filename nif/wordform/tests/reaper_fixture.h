// What the reaper's tests drop and measure: large dictionaries with every page written, the
// records that hold them, and the resident memory of the process.
#pragma once

#include "nif/wordform/src/category_registry.h"
#include "nif/wordform/src/reaper.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace wordform {
namespace fixture {

constexpr size_t mib = size_t(1) << 20;

// Resident bytes of the process.
inline size_t resident_bytes()
{
    unsigned long size = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%lu %lu", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

inline category_registry::record_ptr record_of(std::shared_ptr<dict_t> dict)
{
    auto r = std::make_shared<PortCategory>();
    r->dict = std::move(dict);
    return r;
}

inline guid_t guid(uint32_t n)
{
    guid_t g;
    g.Data1 = n;
    return g;
}

// A dictionary whose every part is large and written: its levels, thresholds and version.
inline std::shared_ptr<dict_t> large_dict()
{
    std::shared_ptr<dict_t> d = new_dict();
    for (int i = 0; i < 3; ++i) {
        d->lvl.emplace_back(i, 4 * mib);
        std::memset(d->lvl.back().data(), 0xFF, 4 * mib);
    }
    for (int i = 0; i < 100; ++i)
        d->lvl.emplace_back(i, 64);
    d->tresh_hold.assign(mib, 7);
    d->ver.assign(2 * mib, 'v');
    return d;
}

// The bytes large_dict() holds, as the reaper counts them.
constexpr size_t large_dict_bytes = 3 * 4 * mib + 100 * 64 + mib * sizeof(int32_t) + 2 * mib;

}  // namespace fixture
}  // namespace wordform
