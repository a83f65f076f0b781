#pragma once
// Runs GNU grep -F -c -f on files and times the whole run.
#include <string>

namespace pattern_bench {

struct grep_result {
    double seconds = 0;
    long count = -1;  // the line count grep printed, -1 when it failed
};

grep_result run_grep(const std::string& pattern_file, const std::string& input_file);

}  // namespace pattern_bench
