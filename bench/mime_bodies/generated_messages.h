// Large messages made up for the benchmark: their shape is what costs, their bytes are
// reproducible pseudo-random data.
#pragma once

#include <cstddef>
#include <string>

namespace mime_bench {

// multipart/mixed: a short text, then base64 attachments of 1 MiB each until `size` bytes.
std::string messageWithAttachments(size_t size);
// multipart/mixed with `count` small parts, text and base64 by turns.
std::string messageWithManyParts(int count);
// `levels` multiparts nested in one another, each with a text part before the next level.
std::string deeplyNestedMessage(int levels);

}  // namespace mime_bench
