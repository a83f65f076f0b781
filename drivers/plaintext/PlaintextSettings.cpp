#include "drivers/plaintext/PlaintextSettings.h"

#include <cstdint>

#include "drivers/plaintext/RTFDecoder.h"

namespace plaintext {

void addSettings(Utils::SettingsTable& table)
{
    table.count(
        "rtf_max_depth", 1, kRtfMaxDepthCeiling, CRTFDecoder::kDefaultMaxDepth,
        [](uint64_t v) { CRTFDecoder::setMaxDepth(static_cast<int>(v)); },
        Utils::SettingsTable::Raise);
}

}  // namespace plaintext
