/*
 * Builds the files the plaintext benchmarks read and writes them into the scratch folder. It reads
 * every .html page under the Python documentation folder, keeps every tenth page as a sample, and
 * turns each page into text with the driver's HTML converter. From those texts it generates three
 * RTF files. It then gunzips each manual page from the Russian and Japanese folders and re-encodes
 * it into CP1251, KOI8-R or Shift_JIS. Each folder walk is sorted so that the samples and labels
 * stay the same from run to run, and a missing folder only leaves its lists empty.
 */
#include "bench/plaintext/Corpus.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "bench/common/ScratchFiles.h"
#include "charset/CharsetConverter.h"
#include "drivers/plaintext/HtmlToText.h"

namespace fs = std::filesystem;

namespace plaintext_bench {
namespace {

const char* const kPythonPages = "/usr/share/doc/python3.11/html";
const char* const kManPages[] = {"/usr/share/man/ru", "/usr/share/man/ja"};

std::vector<std::string> sortedFiles(const std::string& root, const std::string& suffix)
{
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing; the walk stops
    // at the first error and keeps what it has gathered so far.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        if (it->is_regular_file() && path.size() > suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(path);
    }
    // Sorting removes any dependence on directory order, so the every-tenth sample and the
    // per-encoding indices come out the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

std::string gunzipFile(const std::string& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    // A file that cannot be opened gives an empty string.
    if (!file)
        return std::string();
    std::string out;
    char buffer[65536];
    int n;
    // gzread returns 0 at the end and -1 on an error; either one ends the loop with the bytes read
    // up to that point.
    while ((n = gzread(file, buffer, sizeof(buffer))) > 0)
        out.append(buffer, static_cast<size_t>(n));
    gzclose(file);
    return out;
}

Document writeDocument(const std::string& dir, const std::string& label, const std::string& bytes,
                       const std::string& charset)
{
    // The path is the label placed under `dir`, so every label must be usable as a file name.
    Document doc{label, dir + "/" + label, bytes, charset};
    bench_common::writeFile(doc.path, bytes);
    return doc;
}

// The text of a page, as the driver's converter gives it.
std::u16string pageText(const std::string& html)
{
    // The page bytes are decoded from UTF-8 to UTF-16 before the converter sees them.
    return CHTMLToText().ProcessV2(charset::toWString(html, "UTF-8"));
}

// One character of RTF text: ASCII as it is (with the three special characters escaped), a
// character of code page 1252 as \'hh, anything else as \uN with "?" for readers without it.
void appendRtfChar(std::string& out, char16_t c)
{
    if (c == u'\\' || c == u'{' || c == u'}') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c == u'\n') {
        // A newline closes the paragraph and resets to the Normal style (s0, f0, 24 half-points).
        out += "\\par\n\\pard\\s0\\f0\\fs24 ";
    } else if (c < 0x80) {
        // Control characters other than tab are dropped.
        if (c >= 0x20 || c == u'\t')
            out += static_cast<char>(c);
    } else {
        // A character that encodes to one byte in code page 1252 is written as that byte, for
        // example é becomes \'e9.
        const std::string cp1252 = charset::toString(std::u16string(1, c), "CP1252");
        char hex[16];
        if (cp1252.size() == 1) {
            std::snprintf(hex, sizeof(hex), "\\'%02x", static_cast<unsigned char>(cp1252[0]));
        } else {
            std::snprintf(hex, sizeof(hex), "\\u%d?", static_cast<int>(static_cast<int16_t>(c)));
        }
        out += hex;
    }
}

// The colour table puts red at index 2, which the \cf2 runs in makeRtf use.
const char* const kRtfHead =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\n"
    "{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss\\fcharset0 Arial;}"
    "{\\f2\\fmodern\\fcharset0 Courier New;}}\n"
    "{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\n"
    "{\\stylesheet{\\s0\\f0\\fs24 Normal;}{\\s1\\f1\\fs32\\b Heading 1;}{\\s2\\f2\\fs20 Code;}}\n"
    "{\\info{\\title Python documentation}{\\author bench}}\n"
    "\\uc1\\pard\\s1\\f1\\fs32\\b Python documentation\\b0\\par\n\\pard\\s0\\f0\\fs24 ";

// A picture of random bytes in hexadecimal, the way writers embed images.
std::string pictBlob(size_t bytes, std::mt19937& random)
{
    std::string out = "{\\*\\shppict{\\pict\\pngblip\\picw1000\\pich1000\n";
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes; ++i) {
        // Each random byte becomes two hex digits, with a line break after every 64 bytes (128
        // characters).
        const unsigned v = random() & 0xff;
        out += digits[v >> 4];
        out += digits[v & 15];
        if (i % 64 == 63)
            out += '\n';
    }
    return out + "}}\n";
}

// An RTF document of about `size` bytes from the pages' text, with bold, italic and coloured
// runs and one picture taking a tenth of it.
std::string makeRtf(const std::vector<std::u16string>& texts, size_t size)
{
    // The fixed seed makes the picture, and so the whole file, identical on every run.
    std::mt19937 random(42);
    std::string out = kRtfHead;
    // size/20 random bytes give about size/10 characters. For 1 MiB that is 52428 bytes, 104856
    // hex digits plus 819 newlines.
    out += pictBlob(size / 20, random);
    size_t paragraph = 0;
    // The loop cycles through the texts, wrapping to the first, until the output reaches `size`.
    // `texts` must not be empty, which prepareCorpus checks.
    for (size_t i = 0; out.size() < size; i = (i + 1) % texts.size()) {
        for (char16_t c : texts[i]) {
            appendRtfChar(out, c);
            // Every seventh paragraph break adds the bold, italic and red runs.
            if (c == u'\n' && ++paragraph % 7 == 0)
                out += "{\\b bold} {\\i italic} {\\cf2 red} ";
            // Breaking in the middle of a page means the file overshoots `size` by at most the
            // last piece appended, plus the closing.
            if (out.size() >= size)
                break;
        }
    }
    return out + "\\par\n}\n";
}

}  // namespace

std::size_t totalBytes(const std::vector<Document>& documents)
{
    std::size_t total = 0;
    for (const Document& d : documents)
        total += d.bytes.size();
    return total;
}

Corpus prepareCorpus(const std::string& dir)
{
    Corpus corpus;
    const std::vector<std::string> pages = sortedFiles(kPythonPages, ".html");
    std::vector<std::u16string> texts;
    for (size_t i = 0; i < pages.size(); ++i) {
        Document page{fs::relative(pages[i], kPythonPages).string(), pages[i],
                      bench_common::readFile(pages[i]), "utf-8"};
        // Pages 0, 10, 20 and so on are sampled, so 25 pages give a sample of 3.
        if (i % 10 == 0)
            corpus.pageSample.push_back(page);
        texts.push_back(pageText(page.bytes));
        corpus.pages.push_back(std::move(page));
    }
    // Without any page text there is nothing to build RTF from, so the RTF list stays empty.
    if (!texts.empty()) {
        // 100 << 10 is 102400 bytes and 20 << 20 is 20971520. The charset is left empty because
        // RTF carries its own.
        corpus.rtf.push_back(writeDocument(dir, "100KB.rtf", makeRtf(texts, 100 << 10), ""));
        corpus.rtf.push_back(writeDocument(dir, "1MB.rtf", makeRtf(texts, 1 << 20), ""));
        corpus.rtf.push_back(writeDocument(dir, "20MB.rtf", makeRtf(texts, 20 << 20), ""));
    }
    struct Encoding {
        const char* folder;
        const char* charset;
    };
    // The Russian pages are used twice, once for each Cyrillic encoding.
    const Encoding encodings[] = {
        {kManPages[0], "CP1251"}, {kManPages[0], "KOI8-R"}, {kManPages[1], "SHIFT_JIS"}};
    for (const Encoding& e : encodings) {
        int index = 0;
        for (const std::string& path : sortedFiles(e.folder, ".gz")) {
            // The pages are converted from UTF-8 into the target charset, and an empty result is
            // skipped.
            const std::string text = charset::from_utf8(gunzipFile(path), e.charset);
            if (text.empty())
                continue;
            // For example "CP1251-0-ls.1" from ls.1.gz. The running index keeps labels distinct
            // when the recursive walk meets the same stem twice.
            const std::string label = std::string(e.charset) + "-" + std::to_string(index++) + "-" +
                                      fs::path(path).stem().string();
            corpus.manPages.push_back(writeDocument(dir, label, text, e.charset));
        }
    }
    return corpus;
}

}  // namespace plaintext_bench
