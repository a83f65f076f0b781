/*
 * Holds the process-wide map from upper-cased charset names to entries that point at converters,
 * and fills it lazily from a static list of name groups. Lookups and the size query run the fill
 * through std::call_once, so the first caller on any thread populates the map and later callers
 * only read it. Groups whose converter findConverter cannot find are skipped, so their names never
 * resolve. Handles are addresses of map values, which stay in place because std::map does not move
 * its nodes and the map is never destroyed.
 */
#include "charset/CharsetTable.h"

#include <map>
#include <mutex>

#include "charset/converters/Converter.h"
#include "charset/converters/ConverterSet.h"

namespace charset {

namespace {

// Never destroyed, like the converters it points to: handles stay valid to the very end.
std::map<std::string, CharsetInfo>& s_charsetTable = *new std::map<std::string, CharsetInfo>();
// Guards fill, so concurrent first lookups populate the table once and each of them sees it
// complete.
std::once_flag s_filled;

std::string upperCased(const std::string& name)
{
    // Only the ASCII letters a to z change, while other bytes stay as they are, so "utf-8" and
    // "Utf-8" share the key "UTF-8".
    std::string key = name;
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// The names each converter is reached by. "WINDOWS-949" and "WINDOWS-949-2000" are Microsoft's
// code page 949 and reach cp949 (the bare KS C 5601 set would turn their text into garbage);
// "HZ-GB-2312" is HZ itself, not the bare GB 2312 set.
struct NameGroup {
    const char* converter;
    std::initializer_list<const char*> names;
};

// Groups are registered in this order, so a name listed in two groups would end up with the later
// group's converter. Mixed-case entries such as "Arabic" or "x-mac-greek" still match, because
// keys are upper-cased both on registration and on lookup.
const NameGroup kNameGroups[] = {
    {"ascii", {"US-ASCI", "US-ASCII", "ANSI_X3.110-1983", "ANSI_X3.4-1986"}},
    {"cp1251",
     {"WINDOWS-1251", "WIN-1251", "CP1251", "CP-1251", "MS-CYRL", "LANG1049", "LANG1088",
      "LANG2092", "LANG1087", "LANG1058", "LANG1092", "LANG3098", "LANG1059", "LANG2115",
      "LANG1104", "LANG1026", "LANG1071", "LANG1081"}},
    {"cp1253", {"WINDOWS-1253", "CP1253", "CP-1253"}},
    {"cp1254", {"WINDOWS-1254", "CP1254", "CP-1254"}},
    {"cp1255", {"WINDOWS-1255", "CP1255", "CP-1255"}},
    {"cp1256", {"WINDOWS-1256", "CP1256", "CP-1256"}},
    {"cp1257", {"WINDOWS-1257", "CP1257", "CP-1257"}},
    {"cp1258", {"WINDOWS-1258", "CP1258", "CP-1258"}},
    {"cp437", {"WINDOWS-437", "CP437", "CP-437", "IBM437"}},
    {"cp737", {"WINDOWS-737", "CP737", "CP-737"}},
    {"cp775", {"WINDOWS-775", "CP775", "CP-775"}},
    {"cp850", {"WINDOWS-850", "CP850", "CP-850"}},
    {"cp852", {"WINDOWS-852", "CP852", "CP-852"}},
    {"cp853", {"WINDOWS-853", "CP853", "CP-853"}},
    {"cp856", {"WINDOWS-856", "CP856", "CP-856"}},
    {"cp857", {"WINDOWS-857", "CP857", "CP-857"}},
    {"cp858", {"WINDOWS-858", "CP858", "CP-858"}},
    {"cp860", {"WINDOWS-860", "CP860", "CP-860"}},
    {"cp861", {"WINDOWS-861", "CP861", "CP-861"}},
    {"cp862", {"WINDOWS-862", "CP862", "CP-862"}},
    {"cp863", {"WINDOWS-863", "CP863", "CP-863"}},
    {"cp864", {"WINDOWS-864", "CP864", "CP-864"}},
    {"cp865", {"WINDOWS-865", "CP865", "CP-865"}},
    {"cp869", {"WINDOWS-869", "CP869", "CP-869"}},
    {"cp874", {"WINDOWS-874", "CP874", "CP-874"}},
    {"cp922", {"WINDOWS-922", "CP922", "CP-922"}},
    {"cp932",
     {"WINDOWS-932", "CP932", "CP-932", "CP932ext", "CP-932ext", "WINDOWS-943", "CP943", "CP-943"}},
    {"cp936", {"WINDOWS-936", "CP936", "CP-936", "GB2312"}},
    {"cp949", {"CP949", "CP-949", "KS_C_5601-1987", "WINDOWS-949", "WINDOWS-949-2000"}},
    {"cp950", {"WINDOWS-950", "CP950", "CP-950"}},
    {"cp866", {"CP866", "IBM866", "866", "CSIBM866"}},
    {"koi8_r", {"KOI8-R", "KOI8R", "CSKOI8R"}},
    {"koi8_ru", {"KOI8-RU"}},
    {"koi8_u", {"KOI8-U"}},
    {"mac_cyrillic", {"MACCYRILLIC", "X-MAC-CYRILLIC"}},
    {"utf7", {"UTF-7", "UNICODE-1-1-UTF-7", "CSUNICODE11UTF7"}},
    {"utf8", {"UTF-8", "UTF8"}},
    {"utf16", {"UTF-16", "UTF16"}},
    {"utf32", {"UTF-32"}},
    {"iso8859_5",
     {"ISO-8859-5", "ISO_8859-5", "ISO_8859-5:1988", "ISO-IR-144", "CYRILLIC", "CSISOLATINCYRILLIC",
      "ISO8859-5"}},
    {"iso8859_1", {"ISO8859-1", "ISO-8859-1"}},
    {"iso8859_4", {"ISO-8859-4"}},
    {"iso8859_13", {"ISO-8859-13"}},
    {"iso8859_15", {"ISO-8859-15"}},
    {"utf16le", {"UNICODE", "UTF-16LE", "UTF16LE", "CP1200"}},
    {"cp855", {"IBM855", "CP855"}},
    {"iso8859_7", {"ISO-8859-7"}},
    {"iso8859_8", {"ISO-8859-8"}},
    {"iso8859_2", {"ISO-8859-2"}},
    {"cp1250",
     {"WINDOWS-1250", "CP1250", "LANG1048", "LANG1052", "LANG1045", "LANG1038", "LANG2074",
      "LANG1060", "LANG1029", "LANG1050", "LANG1051"}},
    {"cp1252", {"LANG1033", "WINDOWS-1252", "CP1252"}},
    {"tis620", {"TIS-620"}},
    {"big5", {"BIG5"}},
    {"iso2022_cn", {"ISO-2022-CN"}},
    {"iso2022_kr", {"ISO-2022-KR"}},
    {"hz", {"HZ-GB-2312"}},
    {"iso2022_jp", {"ISO-2022-JP"}},
    {"euc_jp", {"EUC-JP", "EUCJP"}},
    {"euc_kr", {"EUC-KR", "EUCKR"}},
    {"euc_tw", {"EUC-TW", "X-EUC-TW", "EUCTW"}},
    {"sjis", {"SJIS", "SHIFT-JIS", "SHIFT_JIS"}},
    {"gb18030", {"GB-18030"}},
    {"utf16be", {"UTF-16BE", "UTF16BE", "CP1201"}},
    {"iso8859_6", {"ISO-8859-6", "ASMO-708", "Arabic"}},
    {"iso8859_9", {"ISO-8859-9"}},
    {"ksc5601", {"KS_C_5601-1987-0", "KS_C_5601", "KSC5601"}},
    {"gbk", {"GBK"}},
    {"mac_greek", {"x-mac-greek"}},
    {"mac_romania", {"x-mac-romanian"}},
    {"mac_ukraine", {"x-mac-ukrainian"}},
    {"mac_thai", {"x-mac-thai"}},
};

void fill()
{
    for (const NameGroup& group : kNameGroups) {
        // A group whose converter is not found adds no names, rather than adding entries with a
        // null converter.
        const Converter* converter = findConverter(group.converter);
        if (!converter)
            continue;
        for (const char* name : group.names)
            registerCharset(name, *converter);
    }
}

}  // namespace

void registerCharset(const std::string& name, const Converter& converter)
{
    // operator[] inserts or overwrites, so "cp1251" and "CP1251" both write the key "CP1251".
    s_charsetTable[upperCased(name)] = CharsetInfo{&converter};
}

const CharsetInfo* _findCharsetInfo(const std::string& name)
{
    // Each lookup passes through call_once, which also makes every write of the fill visible to
    // the lookup that follows it.
    std::call_once(s_filled, fill);
    const auto it = s_charsetTable.find(upperCased(name));
    return it == s_charsetTable.end() ? nullptr : &it->second;
}

std::size_t charsetTableSize()
{
    std::call_once(s_filled, fill);
    // This counts names, not converters, since each alias is its own key.
    return s_charsetTable.size();
}

std::string converterName(const CharsetInfo* info)
{
    // A null info, or an entry without a converter, gives the empty name.
    return info && info->converter ? info->converter->name() : std::string();
}

}  // namespace charset
