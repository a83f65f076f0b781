// Header values between their message form (encoded words, folds, a declared charset) and UTF-8.
#pragma once

#include <string>

std::string fromRFC822ToUtf8(const char* fieldName, const std::string& value,
                             const std::string& charset);
std::string fromUtf8ToRFC822(const char* fieldName, const std::string& value);
