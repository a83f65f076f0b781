// Character-set detection: byte-order marks, the cut at the first NUL, the three-argument form,
// and a sample of every set the detector knows, with the names the alias table still lacks.
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "charset/CharsetConverter.h"
#include "drivers/plaintext/CharsetDetector.h"
#include "drivers/plaintext/platform/UniversalDetector.h"
#include "drivers/plaintext/tests/detection_samples.h"
#include "drivers/plaintext/tests/plaintext_test_util.h"

namespace {

using plaintext_test::uchardetDirect;

// at() throws for an unknown language, failing the test that asked.
const std::string& sample(const std::string& language)
{
    return plaintext_test::detectionSamples().at(language);
}

// glibc's encoder for the set (HZ through the charset library, which has it from ICU).
std::string encode(const std::string& utf8, const std::string& set)
{
    // Any other name is opened in iconv; one iconv lacks gives an empty string, which the
    // every-set test reports with the set's name.
    if (set == "HZ-GB-2312")
        return charset::from_utf8(utf8, set);
    iconv_t cd = iconv_open(set.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string();
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* to = &out[0];
    size_t outLeft = out.size();
    // Errors are not checked: conversion stops at the first character the set cannot hold, and the
    // bytes before it are kept.
    iconv(cd, &in, &inLeft, &to, &outLeft);
    // The flush writes the sequence that returns a stateful set, such as ISO-2022-JP, to its
    // initial state; without it the encoded text would end in the wrong shift state.
    iconv(cd, nullptr, nullptr, &to, &outLeft);
    iconv_close(cd);
    // Keeps only the bytes written.
    out.resize(out.size() - outLeft);
    return out;
}

// The sample read backwards, as visual Hebrew stores it.
std::string reversed(const std::string& utf8)
{
    // Reversal is by UTF-16 unit, and the helpers keep any NUL.
    std::u16string wide = plaintext_test::u16(utf8);
    std::reverse(wide.begin(), wide.end());
    return plaintext_test::u8(wide);
}

TEST(Detect, ByteOrderMarksAndTheCutAtNul)
{
    // A little-endian mark answers UNICODE whatever follows, even nothing or odd bytes; a
    // big-endian mark answers UTF-16 and the UTF-8 mark UTF-8.
    EXPECT_EQ(charset::detect(std::string("\xFF\xFE", 2)), "UNICODE");
    EXPECT_EQ(charset::detect(std::string("\xFF\xFEh\0i\0", 6)), "UNICODE");
    EXPECT_EQ(charset::detect(std::string("\xFF\xFE\xFF\xFF\xFF", 5)), "UNICODE");
    EXPECT_EQ(charset::detect(std::string("\xFE\xFF\0h\0i", 6)), "UTF-16");
    EXPECT_EQ(charset::detect(std::string("\xEF\xBB\xBFhello", 8)), "UTF-8");
    // A lone 0xFF carries no mark and gets libuchardet's own answer.
    EXPECT_EQ(charset::detect(std::string("\xFF", 1)), uchardetDirect("\xFF"));
    EXPECT_EQ(charset::detect("plain 7-bit text"), "US-ASCII");
    // Empty input and input whose first byte is NUL both give an empty name.
    EXPECT_EQ(charset::detect(""), "");
    EXPECT_EQ(charset::detect(std::string("\0abc", 4)), "");
    // Only the bytes before the first NUL are seen.
    const std::string russian = encode(sample("ru"), "CP1251");
    // The Russian bytes after the NUL are never seen, so "abc" alone decides.
    EXPECT_EQ(charset::detect("abc" + std::string(1, '\0') + russian), "US-ASCII");
    EXPECT_EQ(charset::detect(russian), "WINDOWS-1251");
}

TEST(Detect, ThreeArgumentFormCopiesLikeStrncpy)
{
    char out[8];
    std::memset(out, 'x', sizeof(out));
    // The return is the name's full length whatever the buffer size; the buffer is filled like
    // strncpy: no terminator when the name just fits, NUL padding when there is room, a cut when
    // it is too small.
    EXPECT_EQ(charset::detect("plain text", out, sizeof(out)), 8u);
    EXPECT_EQ(std::string(out, 8), "US-ASCII");
    char roomy[12];
    std::memset(roomy, 'x', sizeof(roomy));
    EXPECT_EQ(charset::detect("plain text", roomy, sizeof(roomy)), 8u);
    EXPECT_EQ(std::string(roomy, 12), std::string("US-ASCII\0\0\0\0", 12));
    char small[3];
    EXPECT_EQ(charset::detect("plain text", small, sizeof(small)), 8u);
    EXPECT_EQ(std::string(small, 3), "US-");
    // Empty and null input both return 0.
    EXPECT_EQ(charset::detect("", roomy, sizeof(roomy)), 0u);
    EXPECT_EQ(charset::detect(nullptr, roomy, sizeof(roomy)), 0u);
}

TEST(Detect, DetectorKeepsTheReportedName)
{
    charset::CUniversalDetector detector;
    EXPECT_EQ(detector.result(), "");
    const std::string text = encode(sample("ru"), "KOI8-R");
    EXPECT_TRUE(detector.Detect(text.data(), static_cast<unsigned int>(text.size())));
    EXPECT_EQ(detector.result(), "KOI8-R");
    charset::CUniversalDetector empty;
    // Empty input is accepted and reports nothing.
    EXPECT_TRUE(empty.Detect("", 0));
    EXPECT_EQ(empty.result(), "");
}

struct SetSample {
    const char* set;       // as glibc's iconv names it
    std::string text;      // UTF-8
    const char* expected;  // what detect() answers
};

std::vector<SetSample> everySet()
{
    // Capital letters with tonos are put ahead of the Greek sample; the test expects this text to
    // come back as WINDOWS-1253.
    const std::string greekWithTonos =
        "Άλλα λόγια. Ήταν Άνοιξη και ο Άγγελος έγραφε. " + sample("el");
    // TIS-620 and ISO-8859-11 differ by ISO-8859-11's no-break space at 0xA0, so each space in the
    // Thai sample becomes U+00A0 (UTF-8 C2 A0). The search resumes at the replaced position, which
    // now holds 0xC2, so the loop moves on.
    std::string thaiWithNbsp = sample("th");
    for (size_t at = thaiWithNbsp.find(' '); at != std::string::npos;
         at = thaiWithNbsp.find(' ', at))
        thaiWithNbsp.replace(at, 1, "\xC2\xA0");
    // Expected names are the detector's spellings, which can differ from iconv's: EUC-KR comes
    // back as CP949 and IBM852 as CP852.
    return {
        {"ASCII", sample("en"), "US-ASCII"},
        {"UTF-8", sample("ru"), "UTF-8"},
        {"ISO-2022-JP", sample("ja"), "ISO-2022-JP"},
        {"ISO-2022-KR", sample("ko"), "ISO-2022-KR"},
        {"HZ-GB-2312", sample("zh"), "HZ-GB-2312"},
        {"SHIFT_JIS", sample("ja"), "SHIFT_JIS"},
        {"EUC-JP", sample("ja"), "EUC-JP"},
        {"EUC-KR", sample("ko"), "CP949"},  // reported as UHC, its superset
        {"GB18030", sample("zh"), "GB-18030"},
        {"EUC-TW", sample("zh_tw"), "EUC-TW"},
        {"BIG5", sample("zh_tw"), "BIG5"},
        {"CP1251", sample("ru"), "WINDOWS-1251"},
        {"KOI8-R", sample("ru"), "KOI8-R"},
        {"MAC-CYRILLIC", sample("ru"), "MACCYRILLIC"},
        {"IBM866", sample("ru"), "IBM866"},
        {"IBM855", sample("ru"), "IBM855"},
        {"ISO-8859-5", sample("ru"), "ISO-8859-5"},
        {"ISO-8859-7", sample("el"), "ISO-8859-7"},
        {"CP1253", greekWithTonos, "WINDOWS-1253"},
        {"ISO-8859-8", reversed(sample("he")), "ISO-8859-8"},
        {"CP1255", sample("he"), "WINDOWS-1255"},
        {"ISO-8859-6", sample("ar"), "ISO-8859-6"},
        {"CP1256", sample("ar"), "WINDOWS-1256"},
        {"TIS-620", sample("th"), "TIS-620"},
        {"ISO-8859-11", thaiWithNbsp, "ISO-8859-11"},
        {"VISCII", sample("vi"), "VISCII"},
        {"CP1258", sample("vi"), "WINDOWS-1258"},
        {"ISO-8859-9", sample("tr"), "ISO-8859-9"},
        {"ISO-8859-3", sample("eo"), "ISO-8859-3"},
        {"ISO-8859-2", sample("cs"), "ISO-8859-2"},
        {"CP1250", sample("cs"), "WINDOWS-1250"},
        {"IBM852", sample("cs"), "CP852"},
        {"MAC-CENTRALEUROPE", sample("cs"), "MAC-CENTRALEUROPE"},
        {"ISO-8859-16", sample("ro"), "ISO-8859-16"},
        {"ISO-8859-13", sample("lv"), "ISO-8859-13"},
        {"ISO-8859-4", sample("lv"), "ISO-8859-4"},
        {"ISO-8859-10", sample("lv"), "ISO-8859-10"},
        {"ISO-8859-15", sample("da"), "ISO-8859-15"},
        {"ISO-8859-1", sample("de"), "ISO-8859-1"},
        {"CP1252", sample("fr"), "WINDOWS-1252"},
    };
}

TEST(Detect, EverySetTheDetectorKnowsAndTheNamesTheTableLacks)
{
    std::set<std::string> lacking;
    // An empty encoding stops the test at once; a wrong name is recorded and the loop goes on,
    // gathering every name isSupportedCharset rejects.
    for (const SetSample& row : everySet()) {
        const std::string bytes = encode(row.text, row.set);
        ASSERT_FALSE(bytes.empty()) << row.set;
        const std::string name = charset::detect(bytes);
        EXPECT_EQ(name, row.expected) << row.set;
        if (!charset::isSupportedCharset(name))
            lacking.insert(name);
    }
    std::string list;
    for (const std::string& name : lacking)
        list += (list.empty() ? "" : ", ") + name;
    std::cout << "names the alias table lacks: " << list << std::endl;
    // Conversions with these names fail like those with any unknown name.
    EXPECT_EQ(lacking, (std::set<std::string>{"ISO-8859-10", "ISO-8859-11", "ISO-8859-16",
                                              "ISO-8859-3", "MAC-CENTRALEUROPE", "VISCII"}));
}

TEST(Detect, RandomBytesUpToTheFirstNul)
{
    // One MiB of pseudo-random bytes from a fixed seed, so each run sees the same input.
    std::string noise(1 << 20, '\0');
    unsigned state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(1 + (state >> 16) % 255);  // no NUL: the detector sees it all
    }
    // detect() must agree with libuchardet's own answer in the table's spelling.
    EXPECT_EQ(charset::detect(noise), charset::tableNameOfDetected(uchardetDirect(noise)));
}

}  // namespace
