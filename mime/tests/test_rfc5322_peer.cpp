// Our address-list reading beside Python's (email.headerregistry, email.utils.getaddresses) on a
// generated table of a few hundred address lists: names plain, quoted and commented, encoded
// words, quoted local parts, domain literals, routes, groups, folding and obsolete lists.
//
// Where both accept, the group and mailbox structure must be the same. Known disagreements,
// each allowed only for cases that carry the feature that explains it:
//  - raw8bit: a raw UTF-8 display name. Python reads RFC 6532 text; our grammar is RFC 5322,
//    where no byte from 0x80 up matches, so we reject the list.
//  - obslocal: the obsolete local part ("a".b@x). Our grammar never reaches obs-local-part
//    (quoted-string matches first and the "@" is missing after it), so we reject the list.
//  - trailingcomma: Python accepts a comma after the last address; our list stops before it
//    and is rejected (the addresses before it are kept).
//  - obslist: empty members between commas. We read them only where the obsolete list form is
//    reached: at the start of a list. After a first address the ordinary form has matched and
//    wins (ordered choice), so "a, , b" stops before ", ," and is rejected, and so is a group
//    holding such a gap. getaddresses also gives an empty pair for a leading comma.
//  - ewpair: two adjacent encoded words; RFC 2047 drops the blank between them and so do we,
//    Python keeps it ("J\xc3\xb6rg  M" where we give "J\xc3\xb6rg M" from "..._M").
// Group names are compared decoded and unquoted (we keep a group's name as header text).
// getaddresses flattens groups and splits routes, so its pairs are compared only for cases
// without them; it neither decodes encoded words nor unquotes local parts, so our header-text
// name with its quotes taken out and our plain address are what it is compared with. It also
// keeps comments as (part of) the name, "John Smith (the boss)" and "home" for
// "j@x.org (home)", where a comment is no name for us (nor for headerregistry), so cases with
// comments are left out of that comparison.
#include "mime/addresses/rfc5322.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using rfc5322::MailBox;
using rfc5322::MailGroup;
using rfc5322::MailGroups;

std::string toHex(const std::string& text)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string fromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Header text with the quotes of its quoted strings taken out.
std::string withoutQuotes(const std::string& text)
{
    std::string out;
    bool inside = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            inside = !inside;
        else if (inside && text[i] == '\\' && i + 1 < text.size())
            out += text[++i];
        else
            out += text[i];
    }
    return out;
}

std::string structureOf(const MailGroups& groups)
{
    std::string out;
    for (const MailGroup& group : groups) {
        out += "G" + toHex(rfc5322::DisplayName(group.getName()).get()) + "[";
        for (const MailBox& box : group)
            out += "M" + toHex(box.getDisplayName()) + "," +
                   toHex(withoutQuotes(box.getLocalPart())) + "," + toHex(box.getDomain()) + ";";
        out += "]";
    }
    return out.empty() ? "-" : out;
}

std::string flatOf(const MailGroups& groups)
{
    std::string out;
    for (const MailGroup& group : groups)
        for (const MailBox& box : group)
            out += std::string(out.empty() ? "" : ";") +
                   toHex(withoutQuotes(box.getRawDisplayName())) + "," + toHex(box.getMail());
    return out;
}

struct PeerCase {
    std::string text;
    std::set<std::string> features;
    bool accepted;
    std::string structure;
    std::string flat;
};

std::vector<PeerCase> peerTable()
{
    const std::string script = RFC5322_PEER_SCRIPT;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("python3 '" + script + "' 400").c_str(), "r"),
                                               pclose);
    std::vector<PeerCase> table;
    if (!pipe)
        return table;
    std::string output;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe.get())) > 0)
        output.append(chunk, got);
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> cols;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
            cols.push_back(field);
        if (cols.size() != 5)
            continue;
        PeerCase c{fromHex(cols[0]), {}, cols[2] == "1", cols[3], cols[4]};
        std::istringstream features(cols[1]);
        while (std::getline(features, field, ','))
            c.features.insert(field);
        table.push_back(c);
    }
    return table;
}

bool explainedBy(const PeerCase& c, std::initializer_list<const char*> reasons)
{
    for (const char* reason : reasons)
        if (c.features.count(reason))
            return true;
    return false;
}

TEST(Rfc5322Peer, SameStructureAsPythonWhereBothAccept)
{
    const std::vector<PeerCase> table = peerTable();
    ASSERT_GE(table.size(), 300u) << "the peer script gave no table (is python3 there?)";
    std::map<std::string, int> tally;
    for (const PeerCase& c : table) {
        MailGroups groups;
        bool ours = rfc5322::address_list_object::parse(c.text, groups);
        if (ours != c.accepted) {
            EXPECT_TRUE(explainedBy(c, {"raw8bit", "obslocal", "trailingcomma", "obslist"}))
                << "acceptance differs (ours " << ours << "): " << c.text;
            ++tally["acceptance differs, explained"];
            continue;
        }
        if (!ours) {
            ++tally["both reject"];
            continue;
        }
        if (structureOf(groups) != c.structure) {
            EXPECT_TRUE(explainedBy(c, {"ewpair"}))
                << "structure differs: " << c.text << "\n ours " << structureOf(groups)
                << "\n peer " << c.structure;
            ++tally["structure differs, explained"];
            continue;
        }
        ++tally["same structure"];
        if (c.flat != "-" && !explainedBy(c, {"comment", "obslist"})) {
            EXPECT_EQ(c.flat, flatOf(groups)) << "getaddresses differs: " << c.text;
        }
    }
    for (const auto& entry : tally)
        std::printf("%-32s %d\n", entry.first.c_str(), entry.second);
    EXPECT_GE(tally["same structure"], 150);
}

}  // namespace
