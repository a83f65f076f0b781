#pragma once
// The HTML parsers the converter is measured against, each parsing a page and walking the tree
// for its text (script and style contents left out), answered as UTF-8.

#include <string>

namespace plaintext_bench {

std::string libxml2Text(const std::string& html);
std::string gumboText(const std::string& html);

}  // namespace plaintext_bench
