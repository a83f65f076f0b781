// The attachments of a loaded message, walked in document order with a list of their own (no
// recursion): multiparts are opened, attached messages re-loaded and walked in turn, and every
// other text part or attachment that is no image, audio or video is handed to a converter.
// Each multipart level and each re-loaded message counts one level; parts deeper than the MIME
// library's nesting limit add nothing.
//
// A re-loaded message is let go once the attached message below it is loaded: the parts of it
// that still wait their turn are copied out first (only those that will be converted or
// loaded), so a chain of attached messages holds two of them at a time, whatever its depth and
// whatever waits beside each level.
#pragma once

#include <functional>
#include <string>

class CMimeBody;

namespace plaintext {

class TextBudget;

// What converting one attachment takes.
struct Attachment {
    const unsigned char* data;
    unsigned long long size;
    // Without parameters, lower-cased; "application/binary" when the part has none.
    std::string contentType;
    std::string charset;
};

// The text of one attachment (empty for none).
typedef std::function<std::string(const Attachment&)> ConvertAttachment;

// The texts of the attachments below `root`, the non-empty ones joined by "\r\n", as far as
// `budget` takes them: the walk stops where the text is cut, and every message it re-loads
// shares the budget's decode budget.
std::string attachmentsText(CMimeBody* root, TextBudget& budget, const ConvertAttachment& convert);

}  // namespace plaintext
