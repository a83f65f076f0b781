// The scanner: words, references, tags, phrases, scores, decodings, sniffing, declarations and
// Japanese runs, each as text in, hit words and scores out.
#include "nif/wordform/tests/scan_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace wordform {
namespace {

using fixture::category;
using fixture::outcome;
using fixture::scan;
using fixture::setup;
using fixture::vocabulary;

// One row for run_cases: a name shown in failure traces, the input bytes, the single category
// scanned against, the expected Words text (each hit preceded by a space) and the scan setup.
struct word_case {
    const char* name;
    std::string text;
    category vocabulary;
    std::string words;
    // Rows that leave this out scan with a default-constructed setup; only the Japanese row below
    // sets a charset.
    setup s = setup();
};

// Scans each row once uncut and checks Words, then rescans it with two cut patterns and requires
// the whole outcome, not just Words, to compare equal to the uncut one.
void run_cases(const std::vector<word_case>& cases)
{
    for (const word_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The braces build a one-element category list, so each row scores against exactly one
        // vocabulary.
        const outcome whole = scan(c.text, {c.vocabulary}, c.s);
        EXPECT_EQ(c.words, whole.words);
        // Cut between any two characters, the scan answers the same.
        setup cut = c.s;
        // The values 1 and 3 give two different cut patterns; any state lost or repeated across a
        // cut changes scores, Words or the other outcome fields and fails the equality.
        for (unsigned every : {1u, 3u}) {
            cut.cut_every = every;
            EXPECT_TRUE(whole == scan(c.text, {c.vocabulary}, cut)) << every;
        }
    }
}

// Separator rules traced through Words: in "abc123def" the digits end two words, so abc and def
// hit and abcdef does not, while in "a;b" the semicolon is dropped without ending the word, so
// only ab hits.
TEST(Lemmacore, WordsOfText)
{
    // 33000 bytes is meant to exceed a segment of the word text; the second run gets an extra 'q',
    // so it is not in the vocabulary and only the first long run and x are expected.
    const std::string longer_than_a_segment(33000, 'q');
    // The last row passes setup{"utf-8"} with splitting off, so the characters between ab and cd
    // add nothing and do not end the word; the hit is abcd and neither ab nor cd.
    run_cases({
        {"a word longer than the word text's segments",
         "x " + longer_than_a_segment + " y " + longer_than_a_segment + "q",
         vocabulary({longer_than_a_segment, "x"}), " x " + longer_than_a_segment},
        {"punctuation separates", "Hello, World", vocabulary({"hello", "world"}), " hello world"},
        {"digits separate", "abc123def", vocabulary({"abc", "def", "abcdef"}), " abc def"},
        {"apostrophe, hyphen, underscore separate", "don't e-mail under_score",
         vocabulary({"don", "t", "e", "mail", "under", "score", "dont"}),
         " don t e mail under score"},
        {"words inside tags are not scored", "<p class=\"x\">Cat</p>",
         vocabulary({"p", "class", "x", "cat"}), " cat"},
        {"a tag ends the word before it", "cat<b>dog", vocabulary({"cat", "dog", "catdog"}),
         " cat dog"},
        {"a semicolon outside a reference is ignored", "a;b", vocabulary({"a", "b", "ab"}), " ab"},
        {"a tag close outside a tag only clears pending", "x a>", vocabulary({"a", "x"}), " x"},
        {"and the word goes on after it", "a>b", vocabulary({"a", "b", "ab"}), " ab"},
        {"a numeric sign outside a reference is ignored", "a#b", vocabulary({"ab"}), " ab"},
        {"Latin-1 letters of windows-1252", "\xC4rger \xE9t\xE9", vocabulary({"\xC3\xA4rger", "t"}),
         " \xC3\xA4rger t"},
        {"Japanese letters do not break words with splitting off",
         "ab\xE6\x97\xA5\xE6\x9C\xAC"
         "cd",
         vocabulary({"abcd", "ab", "cd"}), " abcd", setup{"utf-8"}},
    });
}

// Named references match without regard to case (&AUML; reads like &auml;). In "&ab1cd;x" the
// digit ends the reference, the ';' outside it is ignored, and cd and x join into cdx. In "Tom
// &Jerry; end" the name after '&' is read as an unknown reference, so jerry never hits.
TEST(Lemmacore, CharacterReferences)
{
    // In the decimal and hexadecimal row the first three references give the letter; the fourth,
    // with a non-hex x before its semicolon, gives no hit at all, neither the letter nor x.
    run_cases({
        {"named references", "M&auml;dchen M&AUML;dchen Stra&szlig;e",
         vocabulary({"m\xC3\xA4"
                     "dchen",
                     "stra\xC3\x9F"
                     "e"}),
         " m\xC3\xA4"
         "dchen m\xC3\xA4"
         "dchen stra\xC3\x9F"
         "e"},
        {"an unknown name adds nothing and keeps the word", "a&nbsp;b",
         vocabulary({"a", "b", "ab"}), " ab"},
        {"decimal and hexadecimal", "&#228; &#xE4; &#Xe4; &#xe4x;", vocabulary({"\xC3\xA4", "x"}),
         " \xC3\xA4 \xC3\xA4 \xC3\xA4"},
        {"a character outside groups 1 to 3 gives nothing", "caf&#233; x", vocabulary({"caf", "x"}),
         " caf x"},
        {"a stray ampersand ends at a separator", "R&D cat", vocabulary({"r", "cat", "d", "rd"}),
         " r cat"},
        {"and the words after it count", "Anna & Bert; end", vocabulary({"anna", "bert", "end"}),
         " anna bert end"},
        {"also with no space after it", "Tom &Jerry; end", vocabulary({"tom", "jerry", "end"}),
         " tom end"},
        {"a reference ends at a digit outside a number", "&ab1cd;x", vocabulary({"cd", "x", "cdx"}),
         " cdx"},
        {"a reference ends at a tag", "a&b<i>cat</i>", vocabulary({"a", "cat"}), " a cat"},
        {"a reference producing a letter joins the word", "gr&#252;n", vocabulary({"gr\xC3\xBCn"}),
         " gr\xC3\xBCn"},
    });
}

// The single phrase "!new !york" weighs 5; a tag between the words breaks it ("new <b>york" scores
// 0), a reference or a comma does not, and a repeated first word still leads into it.
TEST(Lemmacore, Phrases)
{
    // fixture::words is called without a threshold argument here.
    const category newyork = fixture::words({{"!new !york", 5}});
    struct Case {
        const char* text;
        int64_t score;
    };
    // "new york new york" scores 10 because the phrase completes twice and each completion adds
    // its weight.
    const Case cases[] = {
        {"new york", 5},    {"new, york", 5},          {"NEW YORK", 5},
        {"york new", 0},    {"new city york", 0},      {"new new york", 5},
        {"new <b>york", 0}, {"new york new york", 10}, {"new &amp; york", 5},
    };
    for (const Case& c : cases) {
        // Each text is scored uncut and with setup{"", false, 1}, the third field being the cut
        // setting compared against the uncut scan elsewhere in this file, so phrase state must
        // survive a cut.
        EXPECT_EQ(std::vector<int64_t>{c.score}, scan(c.text, {newyork}).scores) << c.text;
        EXPECT_EQ(std::vector<int64_t>{c.score},
                  scan(c.text, {newyork}, setup{"", false, 1}).scores)
            << c.text;
    }
    // Words holds only the word that completed the phrase, not "new".
    EXPECT_EQ(" york", scan("new york", {newyork}).words);

    // Candidates are capped: a long run of prefix words still finds the phrase at its end.
    const category long_phrase = fixture::words({{"!a !b", 1}});
    // 300 repetitions of "a " make far more pending prefix candidates than the cap allows; the
    // trailing b must still complete the phrase once, for a score of 1.
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "a ";
    EXPECT_EQ(std::vector<int64_t>{1}, scan(many + "b", {long_phrase}).scores);
}

// Level weights add up for a word found in several levels: cat is in the weight-2 and weight-3
// levels, so it scores 5, while dog is only in the second.
TEST(Lemmacore, Scores)
{
    dict_t two_levels;
    // With priority 0 the category takes its threshold from the first entry here, 100, so cat's 5
    // cannot match and both copies keep scoring.
    two_levels.tresh_hold = {100};
    two_levels.lvl.push_back(fixture::level_with(2, 1024, {u"cat"}));
    two_levels.lvl.push_back(fixture::level_with(3, 1024, {u"cat", u"dog"}));
    const category both{std::make_shared<dict_t>(std::move(two_levels)), 0};
    // The same category listed twice scores separately and each copy adds its own hit to Words,
    // giving " cat cat".
    const outcome o = scan("cat", {both, both});
    EXPECT_EQ((std::vector<int64_t>{5, 5}), o.scores);
    EXPECT_EQ(" cat cat", o.words);

    // A category that matches stops scoring; the scan stops when the last one has matched.
    const category cat1 = fixture::words({{"!cat", 1}}, 1);
    const category dog2 = fixture::words({{"!dog", 1}}, 2);
    // Trace: cat1 matches at the first cat and stops; dog2 reaches 1 at the first dog and 2 at the
    // second, matching as the last open category, so the scan ends before the final dog and the
    // second cat adds nothing to Words.
    const outcome stops = scan("cat dog cat dog dog", {cat1, dog2});
    EXPECT_EQ((std::vector<int64_t>{1, 2}), stops.scores);
    EXPECT_EQ(" cat dog dog", stops.words);
    EXPECT_EQ(2u, stops.matched.size());

    // Scores are summed in 64 bits: two hits of 2^30 reach 2^31 - 1.
    const category big = fixture::words({{"!cat", 1 << 30}}, INT32_MAX);
    EXPECT_EQ(1u, scan("cat cat", {big}).matched.size());

    // Negative weights.
    const category mixed = fixture::words({{"!good", 3}, {"!bad", -2}});
    // Running sum 3, 1, 4, 2, 0, 3: weights may take the score down, and the reported score is the
    // final 3.
    EXPECT_EQ(std::vector<int64_t>{3}, scan("good bad good bad bad good", {mixed}).scores);
}

// A category's threshold is the dictionary's tresh_hold entry at its priority when that index
// exists (0, 1, 2 give 10, 20, 30); the two cases outside the table, 5 and -1, take the priority
// itself.
TEST(Lemmacore, Thresholds)
{
    dict_t d;
    d.tresh_hold = {10, 20, 30};
    d.lvl.push_back(fixture::level_with(15, 1024, {u"cat"}));
    // The dictionary is shared by every CProcCategory built below; only the priority differs.
    auto shared = std::make_shared<const dict_t>(std::move(d));
    struct Case {
        int32_t priority;
        int32_t threshold;
    };
    for (Case c : {Case{0, 10}, Case{1, 20}, Case{2, 30}, Case{5, 5}, Case{-1, -1}}) {
        CProcCategory category(guid_t(), shared, c.priority);
        EXPECT_EQ(c.threshold, category.threshold) << c.priority;
    }
    // Matched with a threshold of 0 or less whatever the text, even an empty one or a WOFF font.
    const category zero = fixture::words({{"!cat", 1}}, 0);
    const category negative = fixture::words({{"!cat", 1}}, -5);
    // Both categories match on empty text, since a score of 0 already reaches thresholds of 0 and
    // -5.
    EXPECT_EQ(2u, scan("", {zero, negative}).matched.size());
    // The text starts with the four WOFF bytes that stop scanning (see the decoding tests), yet
    // the zero-threshold category still counts as matched.
    EXPECT_EQ(1u, scan("wOFF cat cat", {zero}).matched.size());
    // A dictionary without levels matches nothing by words.
    const category none{std::make_shared<dict_t>(), 1};
    EXPECT_EQ(0u, scan("cat", {none}).matched.size());
}

// Checks, per input and caller charset, which decoding mode and byte table the scan settles on and
// what Words it gives; o.table is the table pointer, compared with table_of's answer.
TEST(Lemmacore, DecodingsAndSniffing)
{
    const category cat =
        vocabulary({"cat", "\xC3\xA4", "a", "woff", "dog", "ab", "cd", "abcd", "catx"});
    // table_of returns one pointer per byte_table, so the checks compare identities, not contents.
    const char_entry* koi8r = table_of(byte_table::koi8r);
    const char_entry* cp1252 = table_of(byte_table::cp1252);
    struct Case {
        const char* name;
        std::string text;
        std::string charset;
        std::string words;
        decoding mode;
        const char_entry* table;
    };
    // Rows of note: a UTF-16LE mark wins over the caller's koi8-r for decoding yet leaves the
    // KOI8-R table set; "wOFF" followed by more text stops the scan, while exactly four bytes are
    // scanned as the word woff; a truncated UTF-8 character ends the scan before the pending dog
    // is scored.
    const Case cases[] = {
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "cat \xC3\xA4",
         "", " cat \xC3\xA4", decoding::utf8, cp1252},
        {"UTF-16LE mark beats the caller's charset", "\xFF\xFE" + fixture::utf16le(u"cat"),
         "koi8-r", " cat", decoding::utf16le, koi8r},
        {"UTF-16BE mark", "\xFE\xFF" + fixture::utf16be(u"cat dog"), "", " cat dog",
         decoding::utf16be, cp1252},
        {"a WOFF font is not scanned", "wOFFcat dog", "", "", decoding::table, cp1252},
        {"four bytes are never sniffed", "wOFF", "", " woff", decoding::table, cp1252},
        {"UTF-16BE", fixture::utf16be(u"a"), "utf-16be", " a", decoding::utf16be, cp1252},
        {"UTF-16LE", fixture::utf16le(u"a"), "UTF-16LE", " a", decoding::utf16le, cp1252},
        {"a character cut off ends the scan unscored", "cat dog\xE6\x97", "utf-8", " cat",
         decoding::utf8, cp1252},
        {"a UTF-16 unit cut off ends the scan", fixture::utf16le(u"cat dog") + "x", "utf-16",
         " cat", decoding::utf16le, cp1252},
        {"a bad second byte drops the pair",
         "ab\xE6"
         "Acd",
         "utf-8", " abcd", decoding::utf8, cp1252},
        {"a four-byte form is dropped, its last byte separates",
         "ab\xF0\x9F\x98\x80"
         "cd",
         "utf-8", " ab cd", decoding::utf8, cp1252},
        {"overlong ASCII is no tag",
         "\xC0\xBC"
         "cat",
         "utf-8", " cat", decoding::utf8, cp1252},
        {"four-byte units, little-endian",
         fixture::ucs4le(u"cat") + std::string("d\0\1\0x\0\0\0", 8), "ucs-4", " catx",
         decoding::ucs4, cp1252},
        {"the stop decoding", "cat dog", "utf-7", "", decoding::stop, cp1252},
        {"a name outside the key table keeps windows-1252", "cat", "shift_jis", " cat",
         decoding::table, cp1252},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row is run with splitting off and on and expects the same answer, so none of these
        // decodings depend on splitting.
        for (bool jp : {false, true}) {
            const outcome o = scan(c.text, {cat}, setup{c.charset, jp});
            EXPECT_EQ(c.words, o.words);
            EXPECT_EQ(c.mode, o.mode);
            EXPECT_EQ(c.table, o.table);
            // The three-field setup cuts at every question; the outcome must equal the uncut one.
            EXPECT_TRUE(o == scan(c.text, {cat}, setup{c.charset, jp, 1}));
        }
    }
}

// A charset named in a meta tag or XML declaration switches decoding part way through the text,
// but only when the caller gave no charset, only for the first declaration and only before a
// byte-order mark decided the decoding.
TEST(Lemmacore, PageDeclarations)
{
    // The expected Words strings below are these vocabulary entries, produced from differently
    // encoded input after the switch.
    const category cat =
        vocabulary({"cat", "\xD1\x86\xD0\xB0\xD1\x82", "\xE6\x97\xA5\xE6\x9C\xAC"});
    const std::string koi8_word = "\xC3\xC1\xD4";  // the same letters in KOI8-R
    struct Case {
        const char* name;
        std::string text;
        setup s;
        std::string words;
        decoding mode;
        byte_table table;
    };
    // For a name known only to ICU (shift_jis) the byte table becomes ansi; with splitting off the
    // declared bytes give no hit, with splitting on the text is converted and decoded as UTF-16LE
    // so the vocabulary entry hits.
    const Case cases[] = {
        {"meta charset with quotes",
         "<meta charset=\"koi8-r\">" + koi8_word,
         {},
         " \xD1\x86\xD0\xB0\xD1\x82",
         decoding::table,
         byte_table::koi8r},
        {"meta charset without quotes",
         "<META CHARSET=koi8-r>" + koi8_word,
         {},
         " \xD1\x86\xD0\xB0\xD1\x82",
         decoding::table,
         byte_table::koi8r},
        {"http-equiv content type",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; "
         "charset=windows-1251\">\xF6\xE0\xF2",
         {},
         " \xD1\x86\xD0\xB0\xD1\x82",
         decoding::table,
         byte_table::cp1251},
        {"XML declaration",
         "<?xml version=\"1.0\" encoding=\"koi8-r\"?>" + koi8_word,
         {},
         " \xD1\x86\xD0\xB0\xD1\x82",
         decoding::table,
         byte_table::koi8r},
        {"utf-8",
         "<meta charset=utf-8>\xD1\x86\xD0\xB0\xD1\x82",
         {},
         " \xD1\x86\xD0\xB0\xD1\x82",
         decoding::utf8,
         byte_table::cp1252},
        {"only once",
         "<meta charset=koi8-r><meta charset=utf-8>" + koi8_word,
         {},
         " \xD1\x86\xD0\xB0\xD1\x82",
         decoding::table,
         byte_table::koi8r},
        {"the caller's charset holds",
         "<meta charset=koi8-r>cat",
         {"utf-8"},
         " cat",
         decoding::utf8,
         byte_table::cp1252},
        {"a byte-order mark ends declarations",
         "\xFF\xFE" + fixture::utf16le(u"<meta charset=\"koi8-r\">cat"),
         {},
         " cat",
         decoding::utf16le,
         byte_table::cp1252},
        {"a code page only ICU knows, splitting off",
         "<meta charset=\"shift_jis\">\x93\xFA\x96\x7B cat",
         {},
         " cat",
         decoding::table,
         byte_table::ansi},
        {"a code page only ICU knows, splitting on",
         "<meta charset=\"shift_jis\">\x93\xFA\x96\x7B cat",
         {"", true},
         " \xE6\x97\xA5\xE6\x9C\xAC cat",
         decoding::utf16le,
         byte_table::ansi},
        {"in a content type",
         "<meta http-equiv=content-type content=\"text/html; charset=Shift_JIS\">\x93\xFA\x96\x7B",
         {"", true},
         " \xE6\x97\xA5\xE6\x9C\xAC",
         decoding::utf16le,
         byte_table::ansi},
        {"unquoted, the '=' is no part of the name",
         "<meta charset=shift_jis>\x93\xFA\x96\x7B cat",
         {"", true},
         " \xE6\x97\xA5\xE6\x9C\xAC cat",
         decoding::utf16le,
         byte_table::ansi},
        {"single quotes",
         "<meta charset='shift_jis'>\x93\xFA\x96\x7B",
         {"", true},
         " \xE6\x97\xA5\xE6\x9C\xAC",
         decoding::utf16le,
         byte_table::ansi},
        {"white space before the tag's end",
         "<meta charset=shift_jis >\x93\xFA\x96\x7B",
         {"", true},
         " \xE6\x97\xA5\xE6\x9C\xAC",
         decoding::utf16le,
         byte_table::ansi},
        {"XML declaration, double quotes",
         "<?xml version=\"1.0\" encoding=\"shift_jis\"?>\x93\xFA\x96\x7B",
         {"", true},
         " \xE6\x97\xA5\xE6\x9C\xAC",
         decoding::utf16le,
         byte_table::ansi},
        {"XML declaration, single quotes",
         "<?xml version='1.0' encoding='shift_jis'?>\x93\xFA\x96\x7B",
         {"", true},
         " \xE6\x97\xA5\xE6\x9C\xAC",
         decoding::utf16le,
         byte_table::ansi},
        {"http-equiv, unquoted",
         "<meta http-equiv=Content-Type content=text/html; charset=shift_jis>\x93\xFA\x96\x7B",
         {"", true},
         " \xE6\x97\xA5\xE6\x9C\xAC",
         decoding::utf16le,
         byte_table::ansi},
        {"http-equiv, single quotes",
         "<meta http-equiv='Content-Type' content='text/html; charset=shift_jis'>\x93\xFA\x96\x7B",
         {"", true},
         " \xE6\x97\xA5\xE6\x9C\xAC",
         decoding::utf16le,
         byte_table::ansi},
        {"unquoted with a path in it",
         "<meta charset=../../etc/passwd>cat",
         {"", true},
         " cat",
         decoding::table,
         byte_table::cp1252},
        {"a name ICU does not know",
         "<meta charset=x-no-such-set>cat",
         {"", true},
         " cat",
         decoding::table,
         byte_table::cp1252},
        {"a name with a path in it reaches no converter",
         "<meta charset=\"../../etc/passwd\">cat",
         {"", true},
         " cat",
         decoding::table,
         byte_table::cp1252},
        {"a name longer than 59 bytes reaches no converter",
         "<meta charset=" + std::string(60, 'a') + ">cat",
         {"", true},
         " cat",
         decoding::table,
         byte_table::cp1252},
        {"text converting to nothing keeps the table",
         "<meta charset=\"shift_jis\">",
         {"", true},
         "",
         decoding::table,
         byte_table::cp1252},
    };
    // Each row is compared once uncut and once cut at every question, so a declaration that
    // arrives across a cut must take effect at the same place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const outcome o = scan(c.text, {cat}, c.s);
        EXPECT_EQ(c.words, o.words);
        EXPECT_EQ(c.mode, o.mode);
        // c.table is an enum here, turned into the pointer o.table holds.
        EXPECT_EQ(table_of(c.table), o.table);
        setup cut = c.s;
        cut.cut_every = 1;
        EXPECT_TRUE(o == scan(c.text, {cat}, cut));
    }
    EXPECT_EQ("=koi8-r", declared_charset("=koi8-r"));  // its key skips the '='
    EXPECT_EQ(charset_key("koi8-r"), charset_key(declared_charset("=koi8-r")));
    // Surrounding quotes are removed; an opening quote after '=' with no closing one still yields
    // the name, and "=\"" with nothing inside yields an empty name.
    EXPECT_EQ("koi8-r", declared_charset("\"koi8-r\""));
    EXPECT_EQ("koi8-r", declared_charset("=\"koi8-r"));
    EXPECT_EQ("", declared_charset("=\""));
    EXPECT_EQ("windows-1251", declared_charset("=windows-1251\""));
    // Inside a content value the name is taken after "charset=", and a trailing quote is dropped.
    EXPECT_EQ("windows-1251", declared_charset("html; charset=windows-1251\""));
}

// A level whose 8 filter bytes all have every bit set, so every probe finds the word; weight is
// the score each word adds from this level.
dict_bloom_field_t full_level(int32_t weight)
{
    dict_bloom_field_t level(weight, 8);
    std::fill(level.data(), level.data() + 8, uint8_t(0xFF));
    return level;
}

// Scoring one word is cut like the rest of the scan, between categories, phrase candidates and
// level probes: a question to the budget comes after at most 1024 units of work and one piece of
// at most 1024 more (a character, a probe, a candidate moved, the prefetches of 256 levels, a
// copy of 16384 units), and the answer is the same however it is cut.
TEST(Lemmacore, ScoringIsCutIntoSlices)
{
    // The bound from the comment above: up to 1024 units before a question plus one piece of up to
    // 1024 more.
    const uint64_t most_per_step = 2 * 1024;
    dict_t d;
    // fixture::never keeps every copy from matching, so each word is scored through all 101 levels
    // to the end of the text.
    d.tresh_hold = {fixture::never};
    // Weight 0 means this full level adds nothing to any score while making every word a prefix
    // candidate.
    d.lvl.push_back(full_level(0));  // every word is a prefix word: candidates pile up
    // Every third level is full with weight i % 7 - 3, from -3 to 3 (i = 3 gives 0, i = 6 gives 3,
    // i = 9 gives -1); the others hold newyork and york with weight i.
    for (int32_t i = 1; i <= 100; ++i)
        d.lvl.push_back(i % 3 == 0 ? full_level(i % 7 - 3)
                                   : fixture::level_with(i, 64, {u"newyork", u"york"}));
    const category every_level{std::make_shared<dict_t>(std::move(d)), 0};
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += "new york ";
    std::string ideographs;
    for (int i = 0; i < 20; ++i)
        ideographs += "\xE5\xAD\xA6\xE7\x94\x9F";  // a Japanese run split into words and scored
    struct Case {
        const char* name;
        std::string text;
        std::vector<category> categories;
        // A lower bound on the work the cut scan reports; the first case's bound is 20 categories
        // times the 45 bytes of text times 100 levels.
        uint64_t least_work;
        setup s = setup();
    };
    const std::vector<category> twenty(20, every_level);
    std::string few_words;
    for (int i = 0; i < 300; ++i)
        few_words += "cat dog new york ";
    // Small categories let most words be scored whole between two questions; the last case still
    // requires the same answer as the sliced scan.
    const std::vector<category> few_small = {vocabulary({"cat"}),
                                             fixture::words({{"!new !york", 5}, {"!dog", 1}}),
                                             vocabulary({"york"})};
    // 5000 copies with threshold 1 all match at the first cat and stop, while the dog vocabulary
    // never matches and keeps the scan running over the remaining words.
    std::vector<category> matched_early(5000, fixture::words({{"!cat", 1}}, 1));
    matched_early.push_back(vocabulary({"dog"}));
    const Case cases[] = {
        {"20 categories of 101 levels, all full or holding the words", text, twenty, 20 * 45 * 100},
        {"a category listed 5000 times", "cat dog",
         std::vector<category>(5000, vocabulary({"cat"})), 2 * 5000},
        {"5000 categories matched at the first word, one never", "cat dog dog dog", matched_early,
         4 * 5000},
        {"a hit of 50000 letters copied into the hit text",
         std::string(50000, 'q'),
         {vocabulary({std::string(50000, 'q')})},
         50000 + 50000 / 16},
        {"a Japanese run's words",
         ideographs + "\xE3\x80\x82 new york",
         twenty,
         20 * 100,
         {"utf-8", true}},
        {"a declaration after a word cut part way", text + "<meta charset=koi8-r>\xCE\xC5\xD7 york",
         twenty, 20 * 45 * 100},
        {"a few small categories, most words scored whole between two questions", few_words,
         few_small, few_words.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const outcome whole = scan(c.text, c.categories, c.s);
        setup cut = c.s;
        cut.cut_every = 1;
        const outcome sliced = scan(c.text, c.categories, cut);
        // The scan cut at every question must give the same outcome, report at least least_work,
        // keep each step within most_per_step, and have as many steps as work / most_per_step,
        // since no step can do more.
        EXPECT_TRUE(whole == sliced);
        EXPECT_GE(sliced.work, c.least_work);
        EXPECT_LE(sliced.largest_step, most_per_step);
        EXPECT_GE(sliced.steps, sliced.work / most_per_step);
    }
    // The declaration was applied where the uncut scan applies it.
    const outcome declared =
        scan(text + "<meta charset=koi8-r>\xCE\xC5\xD7",
             {vocabulary({"\xD0\xBD\xD0\xB5\xD0\xB2"}), every_level}, setup{"", false, 1});
    EXPECT_EQ(table_of(byte_table::koi8r), declared.table);
}

// Words takes whole hits in order up to the first that would pass max_words_bytes, and none
// after it; scores and Matched do not change.
TEST(Lemmacore, WordsBound)
{
    // 40000 bytes, longer than the bounds of most rows, for the last two rows.
    const std::string long_word(40000, 'a');
    const category vocab = vocabulary({"cat", "dog", "a",
                                       "m\xC3\xA4"
                                       "dchen",
                                       long_word});
    const category cat1 = fixture::words({{"!cat", 1}}, 1);
    struct Case {
        const char* name;
        std::string text;
        uint64_t bound;
        std::string words;
    };
    // Byte counts include each hit's leading space: " cat dog cat" is 12 bytes, so a bound of 11
    // keeps 8; in "cat dog a" with bound 7, " dog" would make 8, and " a", which would fit, is not
    // taken after that.
    const Case cases[] = {
        {"no bound reached", "cat dog cat", 12, " cat dog cat"},
        {"the third hit does not fit", "cat dog cat", 11, " cat dog"},
        {"nor any shorter one after it", "cat dog a", 7, " cat"},
        {"a bound of 0 takes nothing", "cat dog", 0, ""},
        {"two-byte letters count twice",
         "m\xC3\xA4"
         "dchen a",
         9,
         " m\xC3\xA4"
         "dchen"},
        {"one byte short",
         "m\xC3\xA4"
         "dchen a",
         8, ""},
        {"a long word stops being kept, and does not fit", "a " + long_word + " a", 20000, " a"},
        {"or fits whole", "a " + long_word + " a", 40005, " a " + long_word + " a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup s{"utf-8"};
        s.max_words_bytes = c.bound;
        const outcome bounded = scan(c.text, {vocab}, s);
        EXPECT_EQ(c.words, bounded.words);
        // The bound only trims Words; scores must equal those of the unbounded scan.
        EXPECT_EQ(scan(c.text, {vocab}, setup{"utf-8"}).scores, bounded.scores);
        s.cut_every = 1;
        // The bounded scan must also give the same outcome when cut at every question.
        EXPECT_TRUE(bounded == scan(c.text, {vocab}, s));
    }
    // Each category's hit adds the word once, as long as it fits; Matched is what it would be.
    setup s;
    s.max_words_bytes = 7;
    // Both categories hit cat; the first " cat" takes 4 bytes and the second would make 8 > 7, so
    // Words keeps one copy and nothing after, while cat1 still matches.
    const outcome twice = scan("cat dog", {cat1, vocab}, s);
    EXPECT_EQ(" cat", twice.words);
    EXPECT_EQ(1u, twice.matched.size());
}

// The bound counts the bytes Words has: a surrogate pair four, a lone surrogate three (U+FFFD).
TEST(ProcContext, WordsCountUtf8Bytes)
{
    struct Case {
        std::u16string word;
        uint64_t bytes;
    };
    // Traces: two lone surrogates count 3 + 3 = 6; a lone high surrogate followed by a valid pair
    // counts 3 + 4 = 7.
    const Case cases[] = {
        {u"a", 1},
        {u"\u00E4", 2},
        {u"\u65E5", 3},
        {u"\U0001F600", 4},
        {std::u16string(1, char16_t(0xDE00)), 3},
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, 6},
        {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, 7},
    };
    for (const Case& c : cases) {
        // Room of exactly bytes fails because the leading space takes one more; room of bytes + 1
        // fits.
        for (uint64_t room : {c.bytes, c.bytes + 1}) {
            ProcContext ctx("", false, room);
            for (char16_t u : c.word)
                ctx.add_to_word(u);
            if (ctx.begin_hit())
                ctx.matched.append(ctx.word, 0, ctx.word.size());
            // matched counts UTF-16 units: the space plus the word's units, or 0 when begin_hit
            // refused.
            EXPECT_EQ(room > c.bytes ? 1 + c.word.size() : 0u, ctx.matched.size()) << c.bytes;
        }
    }
}

// A converter may read long stretches that give no text (SCSU's window switches, HZ's line
// continuations): each piece of 16 KiB it reads asks the budget, so a step that is cut at every
// question reads one piece.
TEST(Lemmacore, SilentCodePagePiecesAskTheBudget)
{
    // The input is the declaration, 64 pieces of 16 KiB of bytes that convert to no text, then "
    // cat"; splitting is on, so the declared page goes through ICU and ends in UTF-16LE decoding.
    const category cat = vocabulary({"cat"});
    const size_t pieces = 64;
    struct Case {
        const char* name;
        std::string declaration;
        std::string silent;
    };
    const Case cases[] = {
        {"SCSU", "<meta charset=\"scsu\">", "\x10"},
        {"HZ", "<meta charset=\"hz-gb-2312\">", "~\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.declaration;
        // The silent pattern is repeated until it fills pieces * 16384 bytes: 1048576 one-byte
        // units for SCSU or 524288 two-byte units for HZ.
        for (size_t n = 0; n < pieces * 16384 / c.silent.size(); ++n)
            text += c.silent;
        text += " cat";
        const outcome whole = scan(text, {cat}, setup{"", true});
        EXPECT_EQ(" cat", whole.words);
        EXPECT_EQ(decoding::utf16le, whole.mode);
        const outcome cut = scan(text, {cat}, setup{"", true, 1});
        EXPECT_TRUE(whole == cut);
        // Cut at every question, each 16 KiB piece needs its own step, so there are at least 64
        // steps.
        EXPECT_GE(cut.steps, pieces);
        // Once converting, the silent rest is read the same way.
        const outcome later = scan(c.declaration + "cat" + text.substr(c.declaration.size()), {cat},
                                   setup{"", true, 1});
        EXPECT_EQ(" cat cat", later.words);
        EXPECT_GE(later.steps, pieces);
    }
}

// What reaches ICU's alias check of a declared name: the value without its quoting and leading '='.
TEST(Lemmacore, BareDeclaredNames)
{
    // bare_name strips a leading '=', white space and quotes, and ends an unquoted value at white
    // space, '/', '?' or a quote; "=../etc/passwd" gives "..", which ICU does not know.
    struct Case {
        const char* declared;
        const char* bare;
    };
    const Case cases[] = {
        {"shift_jis", "shift_jis"},
        {"=shift_jis", "shift_jis"},
        {"='shift_jis'", "shift_jis"},
        {"'shift_jis'?", "shift_jis"},
        {"shift_jis'", "shift_jis"},
        {"=shift_jis ", "shift_jis"},
        {" = \"euc-jp\" /", "euc-jp"},
        {"='shift_jis", "shift_jis"},
        {"=", ""},
        {"", ""},
        {"''", ""},
        {"=../etc/passwd", ".."},
        {"=a b", "a"},
        // The ends of tags and declarations that an unquoted value runs into, and a doubled '='.
        {"=shift_jis/", "shift_jis"},
        {"=shift_jis?", "shift_jis"},
        {"==shift_jis", "shift_jis"},
        {"= =euc-jp /", "euc-jp"},
        {"='gb18030'/", "gb18030"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bare, code_page_rest::bare_name(c.declared)) << c.declared;
    // known_to_icu decides whether a bare name may reach an ICU converter; shift_jis does, ".."
    // does not.
    EXPECT_TRUE(code_page_rest::known_to_icu(code_page_rest::bare_name("=shift_jis")));
    EXPECT_FALSE(code_page_rest::known_to_icu(code_page_rest::bare_name("=../etc/passwd")));
}

TEST(Lemmacore, JapaneseRuns)
{
    // The two-character word is only found when a Japanese run is split into words; cat checks
    // that ordinary words around a run still hit.
    const category student = vocabulary({"\xE5\xAD\xA6\xE7\x94\x9F", "cat"});  // 学生
    const std::u16string sentence =
        u"\u79C1\u306F\u5B66\u751F\u3067\u3059\u3002";  // 私は学生です。
    const std::string utf8 =
        "\xE7\xA7\x81\xE3\x81\xAF\xE5\xAD\xA6\xE7\x94\x9F\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82";
    const setup on{"", true};
    struct Case {
        const char* name;
        std::string text;
        setup s;
        std::string words;
    };
    // The sentence is given in UTF-16LE, UTF-8, UTF-16BE and four-byte units, each yielding the
    // same single hit from its middle.
    const Case cases[] = {
        {"UTF-16LE, split at the full stop",
         fixture::utf16le(sentence),
         {"utf-16", true},
         " \xE5\xAD\xA6\xE7\x94\x9F"},
        {"UTF-8", utf8, {"utf-8", true}, " \xE5\xAD\xA6\xE7\x94\x9F"},
        {"UTF-16BE", fixture::utf16be(sentence), {"utf-16be", true}, " \xE5\xAD\xA6\xE7\x94\x9F"},
        {"four-byte units",
         fixture::ucs4le(sentence),
         {"ucs-4", true},
         " \xE5\xAD\xA6\xE7\x94\x9F"},
        {"a run reaching the end",
         "\xE5\xAD\xA6\xE7\x94\x9F",
         {"utf-8", true},
         " \xE5\xAD\xA6\xE7\x94\x9F"},
        {"numeric references", "&#23398;&#x751F;", on, " \xE5\xAD\xA6\xE7\x94\x9F"},
        {"splitting off", utf8, {"utf-8", false}, ""},
        {"a stretch split as it stands",
         "\xE5\xAD\xA6\xE7\x94\x9F\xE5\xAD\xA6\xE7\x94\x9F",
         {"utf-8", true, 0, 2},
         " \xE5\xAD\xA6\xE7\x94\x9F \xE5\xAD\xA6\xE7\x94\x9F"},
        {"a run stays open across separators",
         "\xE5\xAD\xA6\xE7\x94\x9F cat",
         {"utf-8", true},
         " \xE5\xAD\xA6\xE7\x94\x9F cat"},
        {"a tag closes the run", "\xE5\xAD\xA6<b>\xE7\x94\x9F", {"utf-8", true}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row is compared with the same scan cut at every question.
        const outcome o = scan(c.text, {student}, c.s);
        EXPECT_EQ(c.words, o.words);
        setup cut = c.s;
        cut.cut_every = 1;
        EXPECT_TRUE(o == scan(c.text, {student}, cut));
    }
}

// Scoring sure to fit before the next question falls due runs whole, without asking between its
// pieces (most words of a few small categories): it answers, and counts its work, as the scan
// that asks at every piece does, on random texts of phrases, tags, references, long words and
// hits that Words may not have room for.
TEST(Lemmacore, WholeScoringAnswersAsPiecesDo)
{
    // A fixed seed makes the 300 random texts the same on every run.
    std::mt19937 random(11);
    const category phrases =
        fixture::words({{"!new !york", 5}, {"!york", 1}, {"!big !red !car", 3}, {"!new", 2}}, 12);
    const std::string long_word(300, 'q');
    const category pets = vocabulary({"cat", "dog", long_word});
    const std::string alphabet[] = {"new ", "york ",  "big ", "red ",     "car ",
                                    "cat ", "dog ",   "new",  ", ",       "<b>",
                                    "</b>", "&auml;", "x ",   "\xC3\xA4", long_word + " "};
    for (int i = 0; i < 300; ++i) {
        std::string text;
        for (int n = int(random() % 60); n > 0; --n)
            text += alphabet[random() % (sizeof alphabet / sizeof alphabet[0])];
        setup whole{"utf-8"};
        // Half the texts get a bound large enough for every hit, the rest one below 400 bytes, so
        // some hits do not fit in Words.
        whole.max_words_bytes = random() % 2 == 0 ? 1 << 20 : random() % 400;
        setup pieces = whole;
        // A question at every unit of work forces scoring into pieces, the reference against which
        // the whole-scoring path is compared.
        pieces.work_per_question = 1;
        // phrases appears twice so that two categories carry the same phrase state side by side.
        const std::vector<category> categories = {phrases, pets, phrases};
        const outcome run_whole = scan(text, categories, whole);
        const outcome asked = scan(text, categories, pieces);
        ASSERT_TRUE(run_whole == asked) << text;
        // Beyond equal answers, both paths must report the same amount of work.
        EXPECT_EQ(asked.work, run_whole.work) << text;
    }
}

// Reads each character's length from its lead byte (0xxxxxxx, 110xxxxx, 1110xxxx or 11110xxx),
// rejecting any other lead byte or a sequence running past the end.
bool valid_utf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const size_t n = b < 0x80         ? 1
                         : (b >> 5) == 6  ? 2
                         : (b >> 4) == 14 ? 3
                         : (b >> 3) == 30 ? 4
                                          : 0;
        if (n == 0 || i + n > s.size())
            return false;
        // The lead byte keeps 0x7F >> n of its bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        // Smallest value each length may encode; a two-byte form whose value is below 0x80 is an
        // overlong form and is rejected, as are surrogates and values above 0x10FFFF.
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

// Random texts in every decoding, with and without splitting: the scan ends, Words is valid UTF-8
// and the answer does not depend on where the scan was cut.
TEST(Lemmacore, RandomTextsInEveryDecoding)
{
    // Fixed seed 5; each of the 400 texts mixes ASCII, tag and reference characters, odd bytes, a
    // declaration fragment and a half surrogate pair.
    std::mt19937 random(5);
    // Weights 1, 2 and 3 on a word, a two-word phrase and a Japanese word; the fixture's default
    // threshold applies.
    const category c1 = fixture::words({{"!a", 1}, {"!b !c", 2}, {"!\xE5\xAD\xA6", 3}});
    const char* charsets[] = {"", "utf-8", "utf-16", "utf-16be", "ucs-4", "koi8-r", "shift_jis"};
    const std::string alphabet[] = {"a",         "b",       "c",    " ",    "<",    ">",
                                    "&",         ";",       "#",    "x",    "1",    "\xE5\xAD\xA6",
                                    "\0",        "\xFF",    "\xFE", "\x80", "\xE3", "meta charset=",
                                    "shift_jis", "\xD8\x3D"};
    for (int i = 0; i < 400; ++i) {
        std::string text;
        for (int n = int(random() % 80); n > 0; --n)
            text += alphabet[random() % (sizeof alphabet / sizeof alphabet[0])];
        // Charset, splitting and the fourth setup field are drawn at random; the third field stays
        // 0 so the base scan is uncut.
        const setup s{charsets[random() % 7], random() % 2 == 0, 0, 1 + random() % 8};
        const outcome whole = scan(text, {c1, c1}, s);
        setup cut = s;
        cut.cut_every = 1 + random() % 3;
        // Cut every 1 to 3 questions, the scan must give the same outcome as the uncut one; ASSERT
        // stops at the first difference.
        ASSERT_TRUE(whole == scan(text, {c1, c1}, cut)) << i;
        // Words must be well-formed UTF-8 whatever bytes and decoding produced it.
        EXPECT_TRUE(valid_utf8(whole.words)) << i;
    }
}

}  // namespace
}  // namespace wordform
