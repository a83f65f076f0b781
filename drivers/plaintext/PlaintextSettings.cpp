/*
 * Registers the driver's two limits in a settings table, each with its range, its default and a
 * setter that applies the value.
 */
#include "drivers/plaintext/PlaintextSettings.h"

#include <cstdint>

#include "drivers/plaintext/RTFDecoder.h"
#include "drivers/plaintext/TextBudget.h"

namespace plaintext {

void addSettings(Utils::SettingsTable& table)
{
    // Bounded by 1 and kRtfMaxDepthCeiling, values that the setter's cast to int can hold.
    table.count(
        "rtf_max_depth", 1, kRtfMaxDepthCeiling, CRTFDecoder::kDefaultMaxDepth,
        [](uint64_t v) { CRTFDecoder::setMaxDepth(static_cast<int>(v)); },
        Utils::SettingsTable::Raise);
    table.count("max_text_bytes", 0, UINT64_MAX, TextBudget::kDefaultMaxBytes,
                [](uint64_t v) { TextBudget::setMaxBytes(v); });
}

}  // namespace plaintext
