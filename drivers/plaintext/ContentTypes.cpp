/*
 * Reduces a content type to its media type by reusing the MIME library's Content-Type field
 * parsing, and tests media types against a fixed list.
 */
#include "drivers/plaintext/ContentTypes.h"

#include <algorithm>
#include <vector>

#include "mime/MimeUtils.h"
#include "mime/fields/MimeConst.h"
#include "mime/fields/MimeField.h"

namespace plaintext {

std::string mediaTypeOf(const std::string& contentType)
{
    // A throwaway field is named Content-Type so that getValue applies that field's value parsing,
    // which drops the parameters.
    CMimeFieldV1 field;
    field.setName(CMimeConst::ContentType());
    field.setValue(mime::asciiToLower(contentType).c_str());
    std::string mediaType;
    field.getValue(mediaType);
    return mediaType;
}

bool isConvertedAsHtml(const std::string& mediaType)
{
    static const std::vector<std::string> ctText = {"text/plain", "text/html", "text/xml",
                                                    "application/json", "application/xhtml+xml"};
    return std::find(ctText.begin(), ctText.end(), mediaType) != ctText.end();
}

}  // namespace plaintext
