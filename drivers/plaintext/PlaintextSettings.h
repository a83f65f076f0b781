// The driver's limit as a "name=value" word of the port's open string, beside the logger
// options. It holds for the whole node process: the port opened last sets it for every port.
//   rtf_max_depth=<levels>   deepest RTF group (1000, 1 to 100000); a "{" beyond it ends the
//                            parse, and the text read so far is converted as usual
#pragma once

#include "Common/Settings.h"

namespace plaintext {

constexpr int kRtfMaxDepthCeiling = 100000;

// Adds the row; reading the table applies it to the RTF decoder.
void addSettings(Utils::SettingsTable& table);

}  // namespace plaintext
