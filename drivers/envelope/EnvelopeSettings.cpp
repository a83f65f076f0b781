#include "drivers/envelope/EnvelopeSettings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "mime/entity/MimeBody.h"
#include "mime/MimeEnvironment.h"
#include "mime/addresses/rfc5322.h"

namespace envelope {
namespace {

// A plain decimal number, nothing else.
bool readCount(const std::string& text, unsigned long long& value)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno != ERANGE;
}

int clampInt(unsigned long long value, int low, int high)
{
    return static_cast<int>(std::max<unsigned long long>(low, std::min<unsigned long long>(value, high)));
}

bool applyWord(const std::string& word, Settings& s)
{
    size_t eq = word.find('=');
    if (eq == std::string::npos)
        return true;
    std::string name = word.substr(0, eq);
    unsigned long long value = 0;
    bool known = name == "max_inflated" || name == "max_nesting" || name == "max_parts" ||
                 name == "address_comment_depth";
    if (!known)
        return true;
    if (!readCount(word.substr(eq + 1), value))
        return false;
    if (name == "max_inflated")
        s.maxInflated = static_cast<size_t>(value);
    else if (name == "max_nesting")
        s.maxNesting = clampInt(value, 1, kMaxNestingCeiling);
    else if (name == "max_parts")
        s.maxParts = clampInt(value, 1, INT_MAX);
    else
        s.addressCommentDepth = clampInt(value, 1, rfc5322::kCommentDepthCeiling);
    return true;
}

}  // namespace

Settings defaultSettings()
{
    return Settings{CMimeEnvironment::kDefaultMaxInflatedSize, CMimeBody::kDefaultMaxNesting,
                    CMimeBody::kDefaultMaxParts, rfc5322::kDefaultCommentDepth};
}

Settings settingsFromOpenString(const std::string& options, std::vector<std::string>* rejected)
{
    Settings settings = defaultSettings();
    size_t begin = 0;
    while (begin <= options.size()) {
        size_t blank = options.find(' ', begin);
        std::string word = options.substr(begin, blank == std::string::npos ? std::string::npos : blank - begin);
        if (!applyWord(word, settings) && rejected != nullptr)
            rejected->push_back(word);
        if (blank == std::string::npos)
            break;
        begin = blank + 1;
    }
    return settings;
}

void applySettings(const Settings& settings)
{
    CMimeEnvironment::SetMaxInflatedSize(settings.maxInflated);
    CMimeBody::setMaxNesting(settings.maxNesting);
    CMimeBody::setMaxParts(settings.maxParts);
    rfc5322::setMaxCommentDepth(settings.addressCommentDepth);
}

}  // namespace envelope
