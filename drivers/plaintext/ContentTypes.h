// How the commands read a content type: only its media type counts, never its parameters.
#pragma once

#include <string>

namespace plaintext {

// The content type lower-cased (ASCII) and read as a Content-Type field value: the text before
// the first ";" without trailing white space.
std::string mediaTypeOf(const std::string& contentType);

// Whether the media type is one of those converted as HTML: "text/plain", "text/html",
// "text/xml", "application/json", "application/xhtml+xml" (exact comparison).
bool isConvertedAsHtml(const std::string& mediaType);

}  // namespace plaintext
