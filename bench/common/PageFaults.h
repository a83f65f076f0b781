// Page faults counted by getrusage, for the benchmarks' per-item counters.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace bench_common {

inline rusage usageOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage;
}

// Minor page faults so far of this process (RUSAGE_SELF) or of its waited-for children.
inline long minorFaults(int who = RUSAGE_SELF) { return usageOf(who).ru_minflt; }

// Minor and major page faults of this process so far.
inline int64_t pageFaults()
{
    const rusage usage = usageOf(RUSAGE_SELF);
    return static_cast<int64_t>(usage.ru_minflt + usage.ru_majflt);
}

}  // namespace bench_common
