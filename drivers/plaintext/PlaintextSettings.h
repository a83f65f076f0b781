// The driver's limits as "name=value" words of the port's open string, beside the logger
// options. They hold for the whole node process: the port opened last sets them for every port.
//   rtf_max_depth=<levels>   deepest RTF group (1000, 1 to 100000); a "{" beyond it ends the
//                            parse, and the text read so far is converted as usual
//   max_text_bytes=<bytes>   UTF-8 text of one reply, attachments' included (16777216, 0 to
//                            2^64-1); the text is cut at a character boundary and the request
//                            stops there (drivers/plaintext/TextBudget.h)
#pragma once

#include "Common/Settings.h"

namespace plaintext {

constexpr int kRtfMaxDepthCeiling = 100000;

// Adds the rows; reading the table applies them to the RTF decoder and the text budget.
void addSettings(Utils::SettingsTable& table);

}  // namespace plaintext
