/*
 * Keeps the file-size bound that the file commands read in a process-wide atomic, and registers
 * every driver limit as a row of the settings table. Each row's callback takes the value the table
 * read and hands it, cast to the type its setter takes, to the MIME library, the address parser or
 * setMaxFileBytes.
 */
#include "drivers/envelope/EnvelopeSettings.h"

#include <atomic>
#include <climits>
#include <cstdint>

#include "mime/MimeEnvironment.h"
#include "mime/addresses/rfc5322.h"
#include "mime/entity/MimeBody.h"

namespace envelope {

namespace {
// Atomic because the settings of any port may store a new bound while commands on other threads
// load it; relaxed since the value stands alone and orders no other memory.
std::atomic<size_t> s_maxFileBytes{kDefaultMaxFileBytes};
}  // namespace

void setMaxFileBytes(size_t bytes) { s_maxFileBytes.store(bytes, std::memory_order_relaxed); }
size_t maxFileBytes() { return s_maxFileBytes.load(std::memory_order_relaxed); }

void addSettings(Utils::SettingsTable& table)
{
    using Utils::SettingsTable;
    // Each row gives name, lowest value, highest value, default and callback; the int casts keep
    // their value because every int row is bounded by INT_MAX or a smaller ceiling.
    table
        .count("max_inflated", 0, SIZE_MAX, CMimeEnvironment::kDefaultMaxInflatedSize,
               [](uint64_t v) { CMimeEnvironment::SetMaxInflatedSize(static_cast<size_t>(v)); })
        .count(
            "max_nesting", 1, kMaxNestingCeiling, CMimeBody::kDefaultMaxNesting,
            [](uint64_t v) { CMimeBody::setMaxNesting(static_cast<int>(v)); }, SettingsTable::Raise)
        .count(
            "max_parts", 1, INT_MAX, CMimeBody::kDefaultMaxParts,
            [](uint64_t v) { CMimeBody::setMaxParts(static_cast<int>(v)); }, SettingsTable::Raise)
        .count(
            "address_comment_depth", 1, rfc5322::kCommentDepthCeiling,
            rfc5322::kDefaultCommentDepth,
            [](uint64_t v) { rfc5322::setMaxCommentDepth(static_cast<int>(v)); },
            SettingsTable::Raise)
        .count("max_file_bytes", 0, INT_MAX, kDefaultMaxFileBytes,
               [](uint64_t v) { setMaxFileBytes(static_cast<size_t>(v)); });
}

}  // namespace envelope
