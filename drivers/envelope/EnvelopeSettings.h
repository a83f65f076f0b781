// The driver's limits as "name=value" words of the port's open string, beside the logger
// options. They are settings of the MIME library and so hold for the whole node process: the
// port opened last sets them for every port.
//   max_inflated=<bytes>        most bytes the compressed contents of one request inflate to,
//                               together (256 MiB)
//   max_nesting=<levels>        deepest multipart or message/rfc822 nesting parsed (64, 1 to 100)
//   max_parts=<count>           most parts one message is split into (10000)
//   address_comment_depth=<n>   deepest comment nesting in an RFC 5322 address (32, 1 to 1024)
//   max_file_bytes=<bytes>      largest stored file that the letter and upload commands read
//                               into memory (2147483647, the most the MIME library takes)
#pragma once

#include <cstddef>

#include "Common/Settings.h"

namespace envelope {

// Loading keeps its own stack, but the walks of a loaded tree (letter texts, storing, cloning)
// take up to about 600 bytes of stack per level in any build, sanitizers included; at this
// ceiling they stay well within the runtime's 128 KiB async stacks. A larger setting is
// lowered to it.
constexpr int kMaxNestingCeiling = 100;

// Adds the rows; reading the table applies them to the MIME library and to the file commands.
void addSettings(Utils::SettingsTable& table);

// The most bytes that decode_header_file, get_letter_info and extract_file read from one file
// (tiger_hash_file streams and has no such bound). Process-wide, like the MIME settings.
constexpr size_t kDefaultMaxFileBytes = 2147483647;
void setMaxFileBytes(size_t bytes);
size_t maxFileBytes();

}  // namespace envelope
