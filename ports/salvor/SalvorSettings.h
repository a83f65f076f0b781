#pragma once
// The salvager's limits as "name=value" words on the port program's command line, beside
// the logger options:
//   max_output=<bytes>     largest result of one request (default 256 MiB, 1 to 1072693248)
//   retry_factor=<n>       input bytes failing retries may consume, per byte of the body,
//                          on top of 1 MiB (default 64)
//   max_total_output=<bytes>  most result bytes all requests hold at once (default 1 GiB)

#include "Common/Settings.h"
#include "ports/salvor/Salvage.h"

namespace salvor {

// A reply carries each result byte as a two-byte term, and a frame's length must fit in 31
// bits, so larger settings are lowered to this.
constexpr std::size_t kLargestMaxOutput = (std::size_t(1) << 30) - (std::size_t(1) << 20);

// Adds the rows; reading the table sets them in `limits`, which must outlive the table.
void addSettings(Utils::SettingsTable& table, SalvageLimits& limits);

}  // namespace salvor
