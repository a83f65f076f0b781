// The character tables and the charset-name keys.
#include "nif/wordform/src/char_tables.h"
#include "nif/wordform/src/charset_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace wordform {
namespace {

TEST(ByteTables, LowerHalfIsShared)
{
    // All ten byte tables must agree below 0x80: ASCII capitals fold to lower case, and letters,
    // digits and the markup characters carry their own classes.
    for (byte_table t :
         {byte_table::ansi, byte_table::cp866, byte_table::koi8r, byte_table::iso_8859_5,
          byte_table::iso_8859_6, byte_table::cp1251, byte_table::cp1250, byte_table::iso8859_1,
          byte_table::cp1252, byte_table::windows_1256}) {
        const char_entry* table = table_of(t);
        EXPECT_EQ(make_entry('q', class_letter), table['Q']);
        EXPECT_EQ(make_entry('q', class_letter), table['q']);
        EXPECT_EQ(make_entry('7', class_digit), table['7']);
        EXPECT_EQ(make_entry('<', class_tag_open), table['<']);
        EXPECT_EQ(make_entry('>', class_tag_close), table['>']);
        EXPECT_EQ(make_entry('&', class_ref_open), table['&']);
        EXPECT_EQ(make_entry(';', class_ref_close), table[';']);
        EXPECT_EQ(make_entry('#', class_numeric_sign), table['#']);
        // Space, quote, hyphen, underscore, '!', '"', '=', zero and 0x7F have no entry in any of
        // the tables.
        for (int b :
             {0, int(' '), int('\''), int('-'), int('_'), int('!'), int('"'), int('='), 0x7F})
            EXPECT_EQ(0, table[b]) << b;
    }
}

TEST(ByteTables, UpperHalvesHoldTheirCodePagesLetters)
{
    struct Case {
        byte_table table;
        int byte;
        char16_t folded;
    };
    // Each case expects the byte to give its folded unit with class_letter; in some tables two
    // bytes give the same folded unit, as cp866 0xF0 and 0xF1 do.
    const Case cases[] = {
        {byte_table::cp866, 0x80, 0x0430},        {byte_table::cp866, 0xAF, 0x043F},
        {byte_table::cp866, 0xE0, 0x0440},        {byte_table::cp866, 0xF0, 0x0451},
        {byte_table::cp866, 0xF1, 0x0451},        {byte_table::koi8r, 0xA3, 0x0451},
        {byte_table::koi8r, 0xB3, 0x0451},        {byte_table::koi8r, 0xC1, 0x0430},
        {byte_table::koi8r, 0xE1, 0x0430},        {byte_table::koi8r, 0xFF, 0x044A},
        {byte_table::iso_8859_5, 0xA1, 0x0451},   {byte_table::iso_8859_5, 0xB0, 0x0430},
        {byte_table::iso_8859_5, 0xEF, 0x044F},   {byte_table::iso_8859_6, 0xAC, 0x060C},
        {byte_table::iso_8859_6, 0xC7, 0x0627},   {byte_table::cp1251, 0xA8, 0x0451},
        {byte_table::cp1251, 0xC0, 0x0430},       {byte_table::cp1251, 0xFF, 0x044F},
        {byte_table::cp1252, 0xC4, 0x00E4},       {byte_table::cp1250, 0xDF, 0x00DF},
        {byte_table::iso8859_1, 0x9F, 0x00FF},    {byte_table::iso8859_1, 0xC7, 0x00E7},
        {byte_table::windows_1256, 0x81, 0x067E}, {byte_table::windows_1256, 0xC7, 0x0627},
    };
    for (const Case& c : cases)
        EXPECT_EQ(make_entry(c.folded, class_letter), table_of(c.table)[c.byte])
            << int(c.table) << " " << c.byte;

    // Bytes outside the lists have no entry.
    struct Gap {
        byte_table table;
        int byte;
    };
    for (Gap g : {Gap{byte_table::ansi, 0xE4}, Gap{byte_table::cp866, 0xB0},
                  Gap{byte_table::koi8r, 0xBF}, Gap{byte_table::cp1252, 0xE9},
                  Gap{byte_table::iso8859_1, 0xE1}, Gap{byte_table::cp1251, 0xB9},
                  Gap{byte_table::windows_1256, 0xD7}, Gap{byte_table::iso_8859_5, 0xF0}})
        EXPECT_EQ(0, table_of(g.table)[g.byte]) << int(g.table) << " " << g.byte;

    // The iso8859_1 upper half holds exactly 35 letters, so an entry added or lost anywhere from
    // 0x80 to 0xFF fails here even where no case above looks.
    int letters = 0;
    for (int b = 0x80; b < 0x100; ++b)
        letters += table_of(byte_table::iso8859_1)[b] != 0;
    EXPECT_EQ(35, letters);
}

TEST(UnicodeTable, GroupsAndFolding)
{
    struct Case {
        char16_t unit;
        char16_t folded;
        int group;
        int cls;
    };
    // Each unit is checked in two tables: table_unicode_lower gives its folded unit with a group
    // number, and unicode_classes gives the same folded unit with a class; units from different
    // blocks may share a group, and some fold to ASCII letters.
    const Case cases[] = {
        {u'A', u'a', 1, class_letter},       {0x00C7, 0x00E7, 1, class_letter},
        {0xFF21, u'a', 1, class_letter},     {0xFF5A, u'z', 1, class_letter},
        {0x00DC, 0x00FC, 2, class_letter},   {0x0401, 0x0451, 3, class_letter},
        {0x042F, 0x044F, 3, class_letter},   {0x3042, 0x3042, 4, class_japanese},
        {0x30A2, 0x30A2, 5, class_japanese}, {0x65E5, 0x65E5, 6, class_japanese},
        {0xFF71, 0xFF71, 7, class_japanese}, {0x0628, 0x0628, 8, class_letter},
        {0x00D1, 0x00F1, 9, class_letter},   {0x0178, 0x00FF, 10, class_letter},
        {0x00C8, 0x00E8, 10, class_letter},  {0x04D8, 0x04D9, 11, class_letter},
        {0x1EA0, 0x1EA1, 13, class_letter},  {0x0102, 0x0103, 13, class_letter},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make_entry(c.folded, c.group), table_unicode_lower()[c.unit])
            << std::hex << int(c.unit);
        EXPECT_EQ(make_entry(c.folded, c.cls), unicode_classes()[c.unit])
            << std::hex << int(c.unit);
    }
    // Invisible units get folded unit 0 with group 255 in the lower table, but no entry at all in
    // the class table.
    for (char16_t invisible : {0x200B, 0x200F, 0x202A, 0x2064, 0x206F}) {
        EXPECT_EQ(make_entry(0, 255), table_unicode_lower()[invisible]);
        EXPECT_EQ(0, unicode_classes()[invisible]);
    }
    // These units, digits, markup and space among them, have no entry in the class table.
    for (char16_t none : {u'0', u'<', u' ', char16_t(0x00E1), char16_t(0x3002), char16_t(0x9FB0),
                          char16_t(0xD800), char16_t(0xFEFF)})
        EXPECT_EQ(0, unicode_classes()[none]) << std::hex << int(none);
}

TEST(CharsetKeys, NamesCountByLettersAndDigitsOnly)
{
    // Keys ignore case, hyphens and underscores, so "UTF-8", "utf8" and "Utf_8" all give one key.
    EXPECT_EQ(charset_key("UTF-8"), charset_key("utf8"));
    EXPECT_EQ(charset_key("UTF-8"), charset_key("Utf_8"));
    EXPECT_EQ(charset_key("utf-8"),
              charset_key("\xC3utf-8\xFF"));  // bytes above 0x7F count for nothing
    // Digits count, so "utf-8" and "utf-16" give different keys.
    EXPECT_NE(charset_key("utf-8"), charset_key("utf-16"));

    // There are 110 keys, and the set proves no two of them are equal, so no two registered names
    // collide.
    EXPECT_EQ(110u, charset_key_count());
    std::set<uint64_t> distinct;
    for (size_t i = 0; i < charset_key_count(); ++i)
        distinct.insert(charset_key_at(i));
    EXPECT_EQ(110u, distinct.size());
    // The key of the stop group that no other name gives.
    EXPECT_EQ(0xe4510c480c63934dULL, charset_key("x-imap4-modified-utf7"));
}

TEST(CharsetKeys, WhatNamesSelect)
{
    struct Case {
        const char* name;
        bool table;
        decoding mode;
        byte_table bytes;
    };
    // For a name that selects a table only its byte table is compared, otherwise only its decoding
    // mode; big5 and iso-8859-7 select a table whose byte table is ansi, and utf-7 selects the
    // stop mode.
    const Case cases[] = {
        {"UTF8", false, decoding::utf8, byte_table::ansi},
        {"x-unicode-2-0-utf-8", false, decoding::utf8, byte_table::ansi},
        {"utf-7", false, decoding::stop, byte_table::ansi},
        {"UNICODE", false, decoding::utf16le, byte_table::ansi},
        {"ucs-2", false, decoding::utf16le, byte_table::ansi},
        {"unicodeFFFE", false, decoding::utf16be, byte_table::ansi},
        {"ISO-10646-UCS-4", false, decoding::ucs4, byte_table::ansi},
        {"big5", true, decoding::table, byte_table::ansi},
        {"iso-8859-7", true, decoding::table, byte_table::ansi},
        {"windows-1252", true, decoding::table, byte_table::iso8859_1},
        {"Latin-2", true, decoding::table, byte_table::cp1252},
        {"ISO_8859-10:1992", true, decoding::table, byte_table::cp1252},
        {"windows-1250", true, decoding::table, byte_table::cp1250},
        {"cp1251", true, decoding::table, byte_table::cp1251},
        {"x-cp866", true, decoding::table, byte_table::cp866},
        {"KOI8-U", true, decoding::table, byte_table::koi8r},
        {"cyrillic", true, decoding::table, byte_table::iso_8859_5},
        {"ASMO-708", true, decoding::table, byte_table::iso_8859_6},
        {"windows-1256", true, decoding::table, byte_table::windows_1256},
    };
    for (const Case& c : cases) {
        const charset_target* t = find_charset(charset_key(c.name));
        // ASSERT ends the test at the first unregistered name, because t is dereferenced just
        // after.
        ASSERT_NE(nullptr, t) << c.name;
        EXPECT_EQ(c.table, t->selects_table) << c.name;
        if (c.table)
            EXPECT_EQ(c.bytes, t->table) << c.name;
        else
            EXPECT_EQ(c.mode, t->mode) << c.name;
    }
    // Unknown names give nullptr; "-" keeps no letter or digit, so it gives the same key as the
    // empty name, and that key is not registered.
    for (const char* unknown : {"shift_jis", "euc-jp", "windows-1255", "", "-"})
        EXPECT_EQ(nullptr, find_charset(charset_key(unknown))) << unknown;
}

}  // namespace
}  // namespace wordform
