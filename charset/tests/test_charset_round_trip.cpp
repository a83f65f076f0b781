/*
 * Checks each converter by a sample in its repertoire, carried from UTF-16 to the set and back by
 * name and by handle, and checks that the samples reach every converter. Single-byte sets must map
 * each high byte they define back to the same byte. Threads sharing handles must each get the same
 * results a single thread gets, so no state leaks between conversions.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "charset/CharsetConverter.h"
#include "charset/CharsetTable.h"
#include "charset/converters/ConverterSet.h"

namespace {

// A set name and UTF-8 text whose characters the set holds.
struct Sample {
    const char* name;  // a name that reaches the converter
    const char* utf8;  // text within its repertoire
};

// One name for each of the converters, with text the converter must carry both ways.
const Sample kSamples[] = {
    {"US-ASCII", "Hello, world! ~{}"},
    {"WINDOWS-1250", "\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87 \xC5\x81\xC3\xB3\x64\xC5\xBA"},
    {"WINDOWS-1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80"},
    {"WINDOWS-1252", "Caf\xC3\xA9 \xE2\x82\xAC \xC5\x93"},
    {"WINDOWS-1253", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"},
    {"WINDOWS-1254", "G\xC3\xBCnayd\xC4\xB1n \xC4\xB0\xC5\x9F"},
    {"WINDOWS-1255", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
    {"WINDOWS-1256", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},
    {"WINDOWS-1257", "\xC4\x84\xC5\xBE\x75\x6F\x6C\x61\x73 R\xC4\xAB\x67\x61"},
    {"WINDOWS-1258", "Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t"},
    {"CP437", "\xC3\x87\xC3\xBC \xE2\x96\x91\xE2\x96\x92\xE2\x94\x82"},
    {"CP737", "\xCE\x91\xCE\x92\xCE\x93 \xCE\xB1\xCE\xB2\xCE\xB3"},
    {"CP775", "\xC4\x85\xC4\x8D\xC4\x99\xC4\x97\xC4\xAF\xC5\xA1"},
    {"CP850", "\xC3\x87\x61 va \xC3\x80\xC3\x89\xC3\x9F"},
    {"CP852", "\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87"},
    {"CP853", "\xC4\x88u \xC4\x9Di \xC5\x9D\x61n\xC4\x9Di\xC4\x9D\x61s \xC4\xA6\xC4\xA7\xC4\xB5"},
    {"CP855", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"CP856", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
    {"CP857", "G\xC3\xBCnayd\xC4\xB1n \xC4\xB0\xC5\x9F"},
    {"CP858", "\xE2\x82\xAC \xC3\x87\x61"},
    {"CP860", "A\xC3\xA7\xC3\xA3o S\xC3\xA3o"},
    {"CP861", "\xC3\x9E\xC3\xB3rur \xC3\xB0"},
    {"CP862", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
    {"CP863", "\xC3\x87\x61 \xC3\xA9\xC3\xA8\xC3\xAA"},
    {"CP864", "\xD9\xA0\xD9\xA1\xD9\xA2 \xD9\xAA"},
    {"CP865", "\xC3\x86\xC3\xB8\xC3\xA5"},
    {"CP866", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"CP869", "\xCE\x91\xCE\x92\xCE\x93\xCE\x94"},
    {"CP874", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5"},
    {"CP922", "Tere \xC3\xB5htust \xC5\xA0\xC5\xBD"},
    {"CP932", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE2\x91\xA0\xEF\xBD\xB1"},
    {"CP936", "\xE4\xB8\xAD\xE6\x96\x87\xE2\x82\xAC"},
    {"CP949", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\x98\xA0"},
    {"CP950", "\xE4\xB8\xAD\xE6\x96\x87\xE7\xB9\x81\xE9\xAB\x94"},
    {"KOI8-R", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"KOI8-RU",
     "\xD0\x9F\xD1\x80\xD1\x8B\xD0\xB2\xD1\x96\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB5 \xD1\x9E"},
    {"KOI8-U", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD1\x96\xD1\x82 \xD2\x91"},
    {"MACCYRILLIC", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"x-mac-ukrainian", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD1\x96\xD1\x82 \xD2\x91"},
    {"UTF-7", "Hi Mom -\xE2\x98\xBA-! A+B"},
    {"UTF-8", "\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xF0\x9F\x98\x80"},
    {"UTF-16", "\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xF0\x9F\x98\x80"},
    {"UTF-32", "\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xF0\x9F\x98\x80"},
    {"UTF-16LE", "\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xF0\x9F\x98\x80"},
    {"UTF-16BE", "\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xF0\x9F\x98\x80"},
    {"ISO-8859-1", "\xC3\x87\x61 \xC3\xBF"},
    {"ISO-8859-2", "\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87"},
    {"ISO-8859-4", "\xC4\x80 \xC4\x93 \xC4\xB7"},
    {"ISO-8859-5", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"ISO-8859-6", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},
    {"ISO-8859-7", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"},
    {"ISO-8859-8", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
    {"ISO-8859-9", "G\xC3\xBCnayd\xC4\xB1n"},
    {"ISO-8859-13", "\xC4\x84\xC5\xBE\x75\x6F\x6C\x61\x73"},
    {"ISO-8859-15", "\xE2\x82\xAC \xC5\x93 \xC5\xB8"},
    {"TIS-620", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5"},
    {"BIG5", "\xE4\xB8\xAD\xE6\x96\x87\xE7\xB9\x81\xE9\xAB\x94"},
    {"ISO-2022-CN", "\xE4\xB8\xAD\xE6\x96\x87 abc"},
    {"ISO-2022-KR", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 abc"},
    {"ISO-2022-JP", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E abc"},
    {"HZ-GB-2312", "\xE4\xB8\xAD\xE6\x96\x87 a~b"},
    {"EUC-JP", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xEF\xBD\xB1"},
    {"EUC-KR", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
    {"EUC-TW", "\xE4\xB8\xAD\xE6\x96\x87\xE7\xB9\x81\xE9\xAB\x94"},
    {"SHIFT_JIS", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xEF\xBD\xB1"},
    {"GB-18030", "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
    {"GBK", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"KS_C_5601", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
    {"x-mac-greek", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"},
    {"x-mac-romanian", "Bun\xC4\x83 ziua \xC5\xA2\xC5\x9F\xC3\xAE"},
    {"x-mac-thai", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5"},
};

TEST(CharsetRoundTrip, EveryConverterCarriesItsRepertoireBothWays)
{
    // The set counts each converter once, however many sample names resolve to it.
    std::set<std::string> covered;
    for (const Sample& s : kSamples) {
        // The converter the name resolves to, named as allConverters() would count it.
        covered.insert(charset::converterName(charset::_findCharsetInfo(s.name)));
        const std::u16string wide = charset::toWString(s.utf8, "UTF-8");
        // ASSERT ends the test here, since an empty decoding would make the checks below pass or
        // fail for the wrong reason.
        ASSERT_FALSE(wide.empty()) << s.name;
        std::string encoded;
        ASSERT_TRUE(charset::toString(wide, encoded, s.name)) << s.name;
        EXPECT_EQ(wide, charset::toWString(encoded, s.name)) << s.name;
        EXPECT_EQ(wide, charset::toWStringH(encoded, charset::getCharsetHandler(s.name))) << s.name;
        // Encoded text of whole characters must count as one integrity block, to its full size.
        EXPECT_EQ(encoded.size(), charset::getIntegrityBlock(encoded.data(), encoded.size(),
                                                             charset::getCharsetHandler(s.name)))
            << s.name;
    }
    // Names gathered must match the converter count, so a converter with no sample fails here.
    EXPECT_EQ(charset::allConverters().size(), covered.size());
    // With any empty converter name taken out, 71 named converters must remain.
    covered.erase("");
    EXPECT_EQ(71u, covered.size());
}

// Every byte a single-byte set defines comes back as the same byte.
TEST(CharsetRoundTrip, SingleByteSetsMapEveryDefinedByteBack)
{
    const char* sets[] = {
        "WINDOWS-1250", "WINDOWS-1251",    "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254",
        "WINDOWS-1256", "WINDOWS-1257",    "CP437",        "CP737",        "CP775",
        "CP850",        "CP852",           "CP853",        "CP855",        "CP856",
        "CP857",        "CP858",           "CP860",        "CP861",        "CP862",
        "CP863",        "CP864",           "CP865",        "CP866",        "CP869",
        "CP874",        "CP922",           "KOI8-R",       "KOI8-RU",      "KOI8-U",
        "MACCYRILLIC",  "x-mac-ukrainian", "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-4",
        "ISO-8859-5",   "ISO-8859-6",      "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-9",
        "ISO-8859-13",  "ISO-8859-15",     "TIS-620",      "x-mac-greek",  "x-mac-romanian",
        "x-mac-thai"};
    for (const char* set : sets) {
        int defined = 0;
        // Only 0x80 through 0xFF are tried; each byte decodes alone.
        for (int byte = 0x80; byte < 0x100; ++byte) {
            const std::string one(1, static_cast<char>(byte));
            const std::u16string wide = charset::toWString(one, set);
            // A byte the set leaves undefined decodes to nothing and is skipped, as FF in
            // x-mac-thai.
            if (wide.empty())
                continue;
            ++defined;
            EXPECT_EQ(one, charset::toString(wide, set)) << set << " byte " << byte;
        }
        // More than 60 of the 128 high bytes must be defined, so a table that decodes almost
        // nothing fails here.
        EXPECT_GT(defined, 60) << set;
    }
}

// Converters hand out their conversion state per call: threads that share handles must not see
// each other's shift state or buffers.
TEST(CharsetRoundTrip, ConcurrentConversionsShareHandles)
{
    // Shift-state sets, a composing set and UTF-16 with its byte-order mark, whose results differ
    // if state leaks between conversions.
    const char* sets[] = {"ISO-2022-JP", "UTF-7", "CP1255", "HZ-GB-2312", "KS_C_5601", "UTF-16"};
    const std::u16string text = charset::toWString(
        "\xE6\x97\xA5\xE6\x9C\xAC \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xED\x95\x9C", "UTF-8");
    // The expected encodings come from one thread before any other starts.
    std::vector<std::string> expected;
    for (const char* set : sets)
        expected.push_back(charset::toString(text, set));
    // One counter per thread, eight threads; each thread writes only its own slot.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // At a given step thread t uses set (t + i) % 6, so neighbouring threads work on
                // different sets at once and every set is shared over the run.
                const size_t k = (t + static_cast<size_t>(i)) % expected.size();
                void* handle = charset::getCharsetHandler(sets[k]);
                std::string encoded;
                charset::toStringH(text, encoded, handle);
                const std::u16string back = charset::toWStringH(encoded, handle);
                // The handle round trip is checked against decoding the expected bytes by name,
                // not against the input text.
                if (encoded != expected[k] || back != charset::toWString(expected[k], sets[k]))
                    ++mismatches[t];
            }
        });
    for (std::thread& t : threads)
        t.join();
    // Each thread must have finished all 200 rounds without one mismatch.
    for (int m : mismatches)
        EXPECT_EQ(0, m);
}

}  // namespace
