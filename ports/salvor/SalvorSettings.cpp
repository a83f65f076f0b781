#include "ports/salvor/SalvorSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace salvor {
namespace {

const std::string kMaxOutput = "max_output=";
const std::string kRetryFactor = "retry_factor=";

bool startsWith(const std::string& word, const std::string& prefix) {
    return word.compare(0, prefix.size(), prefix) == 0;
}

// A plain decimal number, nothing else.
bool readCount(const std::string& text, std::size_t& value) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE) {
        return false;
    }
    value = static_cast<std::size_t>(v);
    return true;
}

}  // namespace

SalvageLimits limitsFromArguments(int argc, char** argv, std::vector<std::string>* rejected) {
    SalvageLimits limits;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        std::size_t value = 0;
        if (startsWith(word, kMaxOutput)) {
            if (readCount(word.substr(kMaxOutput.size()), value) && value > 0) {
                limits.maxOutput = std::min(value, kLargestMaxOutput);
            } else if (rejected != nullptr) {
                rejected->push_back(word);
            }
        } else if (startsWith(word, kRetryFactor)) {
            if (readCount(word.substr(kRetryFactor.size()), value)) {
                limits.retryFactor = value;
            } else if (rejected != nullptr) {
                rejected->push_back(word);
            }
        }
    }
    return limits;
}

}  // namespace salvor
