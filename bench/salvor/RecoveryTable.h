#pragma once
// Correct bytes recovered from each damaged file, by the salvager (with and without the
// history given to its retries) and by gzrecover, with totals against the goals.

#include <cstdio>

namespace salvor_bench {

class DamagedCorpus;

void printRecoveryTable(const DamagedCorpus& corpus, std::FILE* out);

}  // namespace salvor_bench
