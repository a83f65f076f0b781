// Page faults of the process so far (minor and major), for the benchmarks' per-item counters.
#pragma once

#include <sys/resource.h>

#include <cstdint>

inline int64_t pageFaults()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<int64_t>(usage.ru_minflt + usage.ru_majflt);
}
