#include "bench/common/PeakRss.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace bench_common {
namespace {

// A "Vm...:" line of /proc/self/status in bytes.
size_t statusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stoul(line.substr(prefix.size())) * 1024;
    return 0;
}

// Writing 5 to clear_refs sets the resident peak back to the current resident size.
bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace

size_t peakResidentGrowth(const std::function<void()>& work)
{
    malloc_trim(0);
    if (!resetPeak())
        return 0;
    const size_t base = statusBytes("VmRSS");
    work();
    const size_t peak = statusBytes("VmHWM");
    return peak > base ? peak - base : 0;
}

}  // namespace bench_common
