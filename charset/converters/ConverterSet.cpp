/*
 * Builds the process's converters once and finds them by their own name. makeAll creates one
 * converter for each row of the glibc table, then appends those made by the other makers: ASCII,
 * the byte-order UTF-16 and UTF-32 sets, the bare KS C 5601 set, HZ, and the table sets.
 * converterList runs makeAll on its first call through a function-local static, which C++
 * initialises exactly once even when threads call it together. It then keeps the bare pointers for
 * good. findConverter scans that list, and allConverters hands out the same list.
 */
#include "charset/converters/ConverterSet.h"

#include <cstring>
#include <memory>

#include "charset/converters/ConverterKinds.h"
#include "charset/converters/SingleByteTables.h"

namespace charset {

namespace {

// Our converter names and the fixed glibc names they open; never a name from outside.
struct IconvSpec {
    // The name callers look up, and the glibc iconv name opened for it.
    const char* name;
    const char* glibcName;
    // Bytes an undecodable unit skips: 2 for the UTF-16LE and UTF-16BE rows, 1 for all the others.
    std::size_t unitSize;
};

const IconvSpec kIconvSpecs[] = {
    {"cp1250", "CP1250", 1},
    {"cp1251", "CP1251", 1},
    {"cp1252", "CP1252", 1},
    {"cp1253", "CP1253", 1},
    {"cp1254", "CP1254", 1},
    {"cp1255", "CP1255", 1},
    {"cp1256", "CP1256", 1},
    {"cp1257", "CP1257", 1},
    {"cp1258", "CP1258", 1},
    {"cp437", "CP437", 1},
    {"cp737", "CP737", 1},
    {"cp775", "CP775", 1},
    {"cp850", "CP850", 1},
    {"cp852", "CP852", 1},
    {"cp855", "CP855", 1},
    {"cp856", "CP856", 1},
    {"cp857", "CP857", 1},
    {"cp858", "CP858", 1},
    {"cp860", "CP860", 1},
    {"cp861", "CP861", 1},
    {"cp862", "CP862", 1},
    {"cp863", "CP863", 1},
    {"cp864", "CP864", 1},
    {"cp865", "CP865", 1},
    {"cp866", "CP866", 1},
    {"cp869", "CP869", 1},
    {"cp874", "CP874", 1},
    {"cp922", "CP922", 1},
    {"cp932", "CP932", 1},
    {"cp936", "CP936", 1},
    {"cp949", "CP949", 1},
    {"cp950", "CP950", 1},
    {"koi8_r", "KOI8-R", 1},
    {"koi8_ru", "KOI8-RU", 1},
    {"koi8_u", "KOI8-U", 1},
    {"mac_cyrillic", "MAC-CYRILLIC", 1},
    {"mac_ukraine", "MACUKRAINIAN", 1},
    {"utf7", "UTF-7", 1},
    {"utf8", "UTF-8", 1},
    {"utf16le", "UTF-16LE", 2},
    {"utf16be", "UTF-16BE", 2},
    {"iso8859_1", "ISO-8859-1", 1},
    {"iso8859_2", "ISO-8859-2", 1},
    {"iso8859_4", "ISO-8859-4", 1},
    {"iso8859_5", "ISO-8859-5", 1},
    {"iso8859_6", "ISO-8859-6", 1},
    {"iso8859_7", "ISO-8859-7", 1},
    {"iso8859_8", "ISO-8859-8", 1},
    {"iso8859_9", "ISO-8859-9", 1},
    {"iso8859_13", "ISO-8859-13", 1},
    {"iso8859_15", "ISO-8859-15", 1},
    {"tis620", "TIS-620", 1},
    {"big5", "BIG5", 1},
    {"iso2022_cn", "ISO-2022-CN", 1},
    {"iso2022_kr", "ISO-2022-KR", 1},
    {"iso2022_jp", "ISO-2022-JP", 1},
    {"euc_jp", "EUC-JP", 1},
    {"euc_kr", "EUC-KR", 1},
    {"euc_tw", "EUC-TW", 1},
    {"sjis", "SJIS", 1},
    {"gb18030", "GB18030", 1},
    {"gbk", "GBK", 1},
};

// The glibc table comes first. findConverter returns the first match, so a name repeated later in
// this list could never be found.
std::vector<std::unique_ptr<Converter>> makeAll()
{
    std::vector<std::unique_ptr<Converter>> all;
    for (const IconvSpec& spec : kIconvSpecs)
        all.push_back(makeIconvConverter(spec.name, spec.glibcName, spec.unitSize));
    all.push_back(makeAsciiConverter());
    all.push_back(makeByteOrderConverter("utf16", 2));
    all.push_back(makeByteOrderConverter("utf32", 4));
    // The bare two-byte set runs over glibc's EUC-KR with the high bit of each byte cleared.
    all.push_back(makeBareSetConverter("ksc5601", "EUC-KR"));
    all.push_back(makeHzConverter());
    all.push_back(makeTableConverter("cp853", kCp853UpperHalf));
    all.push_back(makeTableConverter("mac_greek", kMacGreekUpperHalf));
    all.push_back(makeTableConverter("mac_romania", kMacRomaniaUpperHalf));
    all.push_back(makeTableConverter("mac_thai", kMacThaiUpperHalf));
    return all;
}

const std::vector<const Converter*>& converterList()
{
    // Deliberately never destroyed: threads still converting at exit keep valid converters.
    static const std::vector<const Converter*>* list = [] {
        auto* converters = new std::vector<const Converter*>();
        // release() takes each converter out of its unique_ptr. The temporary vector that makeAll
        // returned then frees only empty pointers when it is destroyed.
        for (std::unique_ptr<Converter>& c : makeAll())
            converters->push_back(c.release());
        return converters;
    }();
    return *list;
}

}  // namespace

// A linear scan with an exact, case-sensitive string comparison. An unknown name gives null.
const Converter* findConverter(const std::string& name)
{
    for (const Converter* c : converterList())
        if (name == c->name())
            return c;
    return nullptr;
}

// The same list that findConverter searches, built on first use if no lookup has happened yet.
const std::vector<const Converter*>& allConverters() { return converterList(); }

}  // namespace charset
