#pragma once
// The files plaintext_drv is measured on, written to a scratch folder so that the peer tools
// read exactly the bytes the driver gets: the HTML pages of python3.11-doc, RTF letters made
// from their text, and the Russian and Japanese manual pages re-encoded.

#include <string>
#include <vector>

namespace plaintext_bench {

struct Document {
    std::string label;
    std::string path;
    std::string bytes;
    std::string charset;  // the set the bytes are in, for the converters that are told it
};

struct Corpus {
    std::vector<Document> pages;       // every HTML page of the Python documentation
    std::vector<Document> pageSample;  // every tenth page, for the tools run once per file
    std::vector<Document> rtf;         // 100 KB, 1 MB and 20 MB
    std::vector<Document> manPages;    // ru in cp1251 and koi8-r, ja in Shift_JIS
};

// Fills `dir` (which must exist) and answers what it holds. Empty lists where a package is
// missing.
Corpus prepareCorpus(const std::string& dir);

std::size_t totalBytes(const std::vector<Document>& documents);

}  // namespace plaintext_bench
