// RFC 5322 address lists and groups: the address-list grammar through MailGroups and MailGroup.
#include "mime/addresses/rfc5322.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rfc5322::MailBox;
using rfc5322::MailGroup;
using rfc5322::MailGroups;

// Groups written as "name{mailbox|mailbox}" with each mailbox as getMimeMail gives it.
std::string shape(const MailGroups& groups)
{
    std::string out;
    for (const MailGroup& group : groups) {
        out += group.getName() + "{";
        for (size_t i = 0; i < group.size(); ++i)
            out += (i ? "|" : "") + group[i].getMimeMail();
        out += "}";
    }
    return out;
}

// One row: the list text, the expected parse result, and the groups left behind, written in the
// helper's shape.
struct ListCase {
    std::string text;
    bool ok;
    std::string shape;
};

// Addresses outside a group go into a nameless group, and a run of them shares one; comments and
// routes are dropped. A failure keeps the groups read so far. An unclosed group, an unquoted comma
// in a name or a failure at the start leaves none. The NUL and the 40-deep comment each end the
// list early.
const ListCase kLists[] = {
    {"a@x.org", true, "{<a@x.org>}"},
    {"a@x.org, b@x.org", true, "{<a@x.org>|<b@x.org>}"},
    {"a@x.org, b@x.org, Carol <c@x.org>", true, "{<a@x.org>|<b@x.org>|Carol <c@x.org>}"},
    {"Team: a@x.org, b@x.org;, c@x.org", true, "Team{<a@x.org>|<b@x.org>}{<c@x.org>}"},
    {"a@x.org, Team: b@x.org;, c@x.org, d@x.org", true,
     "{<a@x.org>}Team{<b@x.org>}{<c@x.org>|<d@x.org>}"},
    {"Team:;", true, "Team{}"},
    {"Team: ;", true, "Team{}"},
    {"A: a@x.org;, B: b@x.org;", true, "A{<a@x.org>}B{<b@x.org>}"},
    {"\"My Team\": \"Smith, J\" <s@x.org>, Jay <j@x.org>;", true,
     "\"My Team\"{Smith, J <s@x.org>|Jay <j@x.org>}"},
    {"\"Smith, John\" <j@x.org>, k@x.org", true, "{Smith, John <j@x.org>|<k@x.org>}"},
    {"John (the boss) Smith <j@x.org>,\r\n k@x.org (Kay)", true,
     "{John Smith <j@x.org>|<k@x.org>}"},
    {"John Q. Public <jqp@x.org>, <@r.org:k@x.org>", true,
     "{John Q. Public <jqp@x.org>|<k@x.org>}"},
    // Obsolete lists: empty members between commas.
    {", a@x.org, , b@x.org", true, "{<a@x.org>|<b@x.org>}"},
    {"Team: , a@x.org, , b@x.org;", true, "Team{<a@x.org>|<b@x.org>}"},
    // Failures keep the matching prefix.
    {"a@x.org,", false, "{<a@x.org>}"},
    {"a@x.org, b@x.org; c@x.org", false, "{<a@x.org>|<b@x.org>}"},
    {"", false, ""},
    {"Team: a@x.org", false, ""},
    // group-list tries CFWS before obs-group-list, and CFWS wins on the leading blank.
    {"Team: , ,;", false, ""},
    {"Smith, John <j@x.org>", false, ""},
    {std::string("a@x.org\0, evil@y.org", 20), false, "{<a@x.org>}"},
    {"a@x.org, b@x.org " + std::string(40, '(') + "c" + std::string(40, ')'), false,
     "{<a@x.org>|<b@x.org>}"},
};

TEST(Rfc5322List, ParseTable)
{
    for (const ListCase& c : kLists) {
        MailGroups groups;
        // The "stale" group shows that parse empties the groups before reading, as the rows with
        // shape "" expect.
        groups.addMailGroup("stale");
        EXPECT_EQ(c.ok, rfc5322::address_list_object::parse(c.text, groups)) << c.text;
        EXPECT_EQ(c.shape, shape(groups)) << c.text;
    }
}

TEST(Rfc5322List, SetRawStringIsAllOrNothing)
{
    MailGroups groups;
    // setRawString keeps nothing on failure, while assignment and the constructor with true keep
    // the matching prefix.
    EXPECT_FALSE(groups.setRawString("a@x.org,"));
    EXPECT_EQ(0u, groups.size());
    groups = std::string("a@x.org,");  // assignment keeps the prefix
    EXPECT_EQ(1u, groups.getMailBoxCount());
    // An empty string is accepted here and gives no groups, although parse rejects it.
    EXPECT_TRUE(groups.setRawString(""));
    EXPECT_EQ(0u, groups.size());
    EXPECT_EQ(1u, MailGroups("a@x.org,", true).getMailBoxCount());
}

TEST(Rfc5322List, RawAndJoinedStrings)
{
    MailGroups groups("Team: a@x.org, \"Smith, J\" <s@x.org>;, c@x.org, d@x.org", true);
    // The raw string keeps names as header text, puts a group's members between "Name:" and ";",
    // and drops blanks after commas. The MIME string writes names decoded and unquoted, so "Smith,
    // J" appears with a bare comma.
    EXPECT_EQ("Team:<a@x.org>,\"Smith, J\" <s@x.org>;,<c@x.org>,<d@x.org>", groups.getRawString());
    EXPECT_EQ("a@x.org,s@x.org,c@x.org,d@x.org", groups.getMailString());
    EXPECT_EQ("<a@x.org>,<s@x.org>,<c@x.org>,<d@x.org>", groups.getSmtpString());
    EXPECT_EQ("<a@x.org>,Smith, J <s@x.org>,<c@x.org>,<d@x.org>", groups.getMimeString());
    EXPECT_EQ(4u, groups.getMailList().size());

    MailGroups two;
    // Nameless groups are written without group syntax, so two of them read as one list.
    two.addMailGroup("");
    two.back().addMailBox("a@x.org");
    two.addMailGroup("");
    two.back().addMailBox("b@x.org");
    EXPECT_EQ("<a@x.org>,<b@x.org>", two.getRawString());
}

TEST(Rfc5322Group, JoinedStringsSkipEmptyValuesAtTheStart)
{
    MailGroup group;
    // The empty entry and the unparseable one are both stored as empty mailboxes. Empty values
    // before the first filled one are skipped in the mail string, a later one adds a trailing
    // comma, and the SMTP string writes "<>" for each.
    group.addMailBox();
    group.addMailBox("bad");
    group.addMailBox("c@x.org");
    EXPECT_EQ("c@x.org", group.getMailString());
    group.addMailBox();
    EXPECT_EQ("c@x.org,", group.getMailString());
    EXPECT_EQ("<>,<>,<c@x.org>,<>", group.getSmtpString());
}

TEST(Rfc5322Group, FlatteningDropsGroupNames)
{
    // A MailGroup built from text with groups holds all their mailboxes in one nameless group.
    MailGroup from("A: a@x.org;, B: b@x.org, c@x.org;");
    EXPECT_EQ("", from.getName());
    EXPECT_EQ("a@x.org,b@x.org,c@x.org", from.getMailString());

    MailGroup named("a@x.org, b@x.org", "Team");
    EXPECT_EQ("Team:<a@x.org>,<b@x.org>;", named.getRawString());
    // Assigning an empty string keeps the name and leaves no members.
    named = std::string("");
    EXPECT_EQ("Team:;", named.getRawString());
    named.setName("Team");
    // A failed setRawString leaves the group as it was. A successful one takes no name from text
    // without group syntax, so "Team" is gone.
    EXPECT_FALSE(named.setRawString("a@x.org,"));
    EXPECT_EQ("Team:;", named.getRawString());
    EXPECT_TRUE(named.setRawString("k@x.org"));
    EXPECT_EQ("<k@x.org>", named.getRawString());
}

TEST(Rfc5322Group, FindMail)
{
    MailGroup group("Jay <j@x.org>, J@x.org, k@x.org");
    EXPECT_EQ(&group[0], group.findMail("Other Name <j@x.org>"));
    EXPECT_EQ(&group[1], group.findMail("J@x.org"));
    EXPECT_EQ(nullptr, group.findMail("z@x.org"));
    EXPECT_EQ(nullptr, group.findMail(""));
    group.addMailBox();
    EXPECT_EQ(&group[3], group.findMail(""));
    EXPECT_EQ(&group[3], group.findMail("not an address"));
    EXPECT_TRUE(MailGroup::by_mail("k@x.org")(group[2]));
}

TEST(Rfc5322Group, CopiesAreIndependent)
{
    MailGroups source("Team: a@x.org;, b@x.org", true);
    // Copies are deep: renaming, editing and extending the copy leave the source as it was.
    // Assigning groups to a MailGroup flattens them, here into two mailboxes.
    MailGroups copy = source;
    copy[0].setName("Other");
    copy[1][0].setRawDomain("y.org");
    copy.addMailGroup("New");
    EXPECT_EQ("Team:<a@x.org>;,<b@x.org>", source.getRawString());
    EXPECT_EQ(3u, copy.size());
    MailGroup flat = source;
    EXPECT_EQ(2u, flat.size());
}

}  // namespace
