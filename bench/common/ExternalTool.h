#pragma once
// Running the established tools that the benchmarks measure the deliverables against.

#include <string>
#include <vector>

namespace bench_common {

// Runs `argv` (argv[0] looked up in PATH) with standard output to /dev/null; true on exit 0.
bool runToNull(const std::vector<std::string>& argv);

// Runs `argv` and answers everything it wrote to standard output; `ok` tells whether it
// ended with exit code 0.
std::string runCapture(const std::vector<std::string>& argv, bool* ok = nullptr);

enum class ToolRun { Ok, Failed, TimedOut };

// As runToNull, but a run still going after `seconds` is killed.
ToolRun runToNullWithin(const std::vector<std::string>& argv, int seconds);

bool toolAvailable(const std::string& name);

// The NULL-ended argument vector posix_spawn takes, pointing into `args` (which must outlive it).
std::vector<char*> argvOf(const std::vector<std::string>& args);

}  // namespace bench_common
