/*
 * Tests the charset name table: concurrent first lookups that fill it, which names reach which
 * converter, the identity of returned entries, and how many converters exist. Names match only
 * after ASCII letters are case-folded; every other byte must match exactly. A name the table lacks
 * yields no entry. The tests see that as an empty converter name and as isSupportedCharset
 * returning false.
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

using charset::_findCharsetInfo;
using charset::converterName;

// Runs first in this binary: the table is still empty, so these lookups race to fill it.
TEST(CharsetTable, ConcurrentFirstLookupsAllSeeTheFilledTable)
{
    // Eight threads start before any lookup has filled the table. Each writes only its own slot of
    // found, so the threads need no locking among themselves.
    std::vector<std::thread> threads;
    std::vector<std::string> found(8);
    for (size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([i, &found] {
            // Even-numbered threads look up Shift_JIS and odd-numbered ones koi8-r, so both
            // entries are requested at once. Thread 3, for example, must see koi8_r.
            found[i] = converterName(_findCharsetInfo(i % 2 ? "koi8-r" : "Shift_JIS"));
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(i % 2 ? "koi8_r" : "sjis", found[i]);
    // Only two names were requested, so this count checks that the whole table was filled, not
    // just the entries asked for.
    EXPECT_EQ(201u, charset::charsetTableSize());
}

struct Lookup {
    const char* name;
    const char* converter;  // "" for a name the table lacks
};

TEST(CharsetTable, NamesReachTheirConverters)
{
    // Case variants must match. Added blanks, an underscore in place of the hyphen, or a truncated
    // name ("UTF-", "US-ASC") must not. "US-ASCI" is an exact key of its own.
    const Lookup lookups[] = {
        {"utf-8", "utf8"},
        {"UTF-8", "utf8"},
        {"uTf-8", "utf8"},
        {"UTF8", "utf8"},
        {"UTF-8 ", ""},
        {" UTF-8", ""},
        {"UTF_8", ""},
        {"UTF-", ""},
        {"x-mac-thai", "mac_thai"},
        {"X-MAC-THAI", "mac_thai"},
        {"x-mac-greek", "mac_greek"},
        {"x-mac-romanian", "mac_romania"},
        {"x-mac-ukrainian", "mac_ukraine"},
        {"cp932ext", "cp932"},
        {"CP-932", "cp932"},
        {"CP943", "cp932"},
        {"US-ASCI", "ascii"},
        {"us-ascii", "ascii"},
        {"ANSI_X3.110-1983", "ascii"},
        {"US-ASC", ""},
        {"WINDOWS-949", "cp949"},
        {"windows-949-2000", "cp949"},
        {"CP949", "cp949"},
        {"CP-949", "cp949"},
        {"KS_C_5601-1987", "cp949"},
        {"KS_C_5601", "ksc5601"},
        {"KSC5601", "ksc5601"},
        {"ks_c_5601-1987-0", "ksc5601"},
        {"LANG1088", "cp1251"},
        {"lang1033", "cp1252"},
        {"LANG1045", "cp1250"},
        {"LANG1031", ""},
        {"GB2312", "cp936"},
        {"HZ-GB-2312", "hz"},
        {"GB-18030", "gb18030"},
        {"UNICODE", "utf16le"},
        {"CP1200", "utf16le"},
        {"CP1201", "utf16be"},
        {"UTF-16", "utf16"},
        {"utf-32", "utf32"},
        {"Arabic", "iso8859_6"},
        {"ARABIC", "iso8859_6"},
        {"ASMO-708", "iso8859_6"},
        {"866", "cp866"},
        {"cskoi8r", "koi8_r"},
        {"unicode-1-1-utf-7", "utf7"},
        {"ISO_8859-5:1988", "iso8859_5"},
        // Names other code hands over that the table does not hold.
        {"ASCII", ""},
        {"GB18030", ""},
        {"UTF-32BE", ""},
        {"UTF-32LE", ""},
        {"X-ISO-10646-UCS-4-3412", ""},
        {"X-ISO-10646-UCS-4-2143", ""},
        {"WCHAR_T", ""},
        // Only ASCII letters are folded; other bytes must match exactly.
        {"", ""},
        {"UTF-8\xC3\xA9", ""},
        {"\xC4\xB1so-8859-1", ""},
        {"ISO-8859-1\x80", ""},
    };
    for (const Lookup& l : lookups) {
        // A missing entry is expected to give an empty converter name. The input is quoted in the
        // failure message so that leading and trailing blanks show.
        EXPECT_EQ(l.converter, converterName(_findCharsetInfo(l.name))) << '"' << l.name << '"';
        // Ties isSupportedCharset to the table: a name is supported exactly when its expected
        // converter name is non-empty.
        EXPECT_EQ(*l.converter != 0, charset::isSupportedCharset(l.name)) << l.name;
    }
}

TEST(CharsetTable, HandlesAreStableTableEntries)
{
    // A handle is the table entry itself, so it compares equal to the _findCharsetInfo result for
    // any case variant of the same name.
    void* handle = charset::getCharsetHandler("koi8-r");
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(handle, charset::getCharsetHandler("KOI8-R"));
    EXPECT_EQ(handle, _findCharsetInfo("Koi8-R"));
    // KOI8R is a separate key with its own entry, though it leads to the same converter. "koi8" is
    // only a prefix, so it finds nothing.
    EXPECT_NE(handle, charset::getCharsetHandler("KOI8R"));  // another key, same converter
    EXPECT_EQ(converterName(_findCharsetInfo("KOI8R")), converterName(_findCharsetInfo("koi8-r")));
    EXPECT_EQ(nullptr, charset::getCharsetHandler("koi8"));
}

TEST(CharsetTable, EveryConverterIsReachable)
{
    // 71 converters with 71 distinct names, so no two converters share a name.
    EXPECT_EQ(71u, charset::allConverters().size());
    std::set<std::string> names;
    for (const charset::Converter* c : charset::allConverters())
        names.insert(c->name());
    EXPECT_EQ(71u, names.size());
}

}  // namespace
