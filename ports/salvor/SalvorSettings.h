#pragma once
// The salvager's limits as "name=value" words on the port program's command line, beside
// the logger options:
//   max_output=<bytes>     largest result of one request (default 256 MiB)
//   retry_factor=<n>       input bytes failing retries may consume, per byte of the body,
//                          on top of 1 MiB (default 64)

#include <string>
#include <vector>

#include "ports/salvor/Salvage.h"

namespace salvor {

// A reply carries each result byte as a two-byte term, and a frame's length must fit in 31
// bits, so larger settings are lowered to this.
constexpr std::size_t kLargestMaxOutput = (std::size_t(1) << 30) - (std::size_t(1) << 20);

// Limits from the arguments after the program name; words of other options are passed
// over, and words of ours whose value does not read are listed in `rejected`.
SalvageLimits limitsFromArguments(int argc, char** argv, std::vector<std::string>* rejected = nullptr);

}  // namespace salvor
