// SMTP paths: the path grammar, the special and empty paths, and comma-separated lists.
#include "mime/addresses/rfc5321.h"

#include <gtest/gtest.h>

namespace {

using rfc5321::MailBox;
using rfc5321::MailBoxList;

// One row for MailBox::set: the input, the expected return value, and the local part, domain and
// angled form the box must hold afterwards, whether set succeeded or not.
struct PathCase {
    const char* text;
    bool ok;
    const char* localPart;
    const char* domain;
    const char* angled;
};

const PathCase kPaths[] = {
    {"<j@mail.example>", true, "j", "mail.example", "<j@mail.example>"},
    {"j@mail.example", true, "j", "mail.example", "<j@mail.example>"},
    {"<@relay.one,@relay-2.two:j@mail.example>", true, "j", "mail.example", "<j@mail.example>"},
    {"<john.q.public@x.org>", true, "john.q.public", "x.org", "<john.q.public@x.org>"},
    {"<\"john smith\"@x.org>", true, "\"john smith\"", "x.org", "<\"john smith\"@x.org>"},
    {"<\"a\\\"b\"@x.org>", true, "\"a\\\"b\"", "x.org", "<\"a\\\"b\"@x.org>"},
    {"<a-b@x--y.org>", true, "a-b", "x--y.org", "<a-b@x--y.org>"},
    {"<Postmaster>", true, "Postmaster", "", "<Postmaster>"},
    {"<POSTMASTER>", true, "POSTMASTER", "", "<POSTMASTER>"},
    {"", true, "", "", "<>"},
    {"<>", true, "", "", "<>"},
    {"  < >\r\n", true, "", "", "<>"},
    {" \r\n", true, "", "", "<>"},
    // Failures leave the mailbox cleared.
    {"postmaster", false, "", "", "<>"},
    {"<> ", false, "", "", "<>"},
    {"<j@[192.0.2.1]>", false, "", "", "<>"},
    {" <j@x.org>", false, "", "", "<>"},
    {"<j@x.org> ", false, "", "", "<>"},
    {"<j@x-.org>", false, "", "", "<>"},
    {"<j@x.org.>", false, "", "", "<>"},
    {"<jx.org>", false, "", "", "<>"},
    {"<j@x.org", false, "", "", "<>"},
    {"<@relay:j@x.org", false, "", "", "<>"},
    {"<j.@x.org>", false, "", "", "<>"},
    {"<\"unclosed@x.org>", false, "", "", "<>"},
};

TEST(Rfc5321Path, SetFromTable)
{
    for (const PathCase& c : kPaths) {
        MailBox box;
        // The stale values show that set overwrites both parts in every row, failures included,
        // since those rows expect empty strings.
        box.setLocalPart("stale");
        box.setDomain("stale.example");
        EXPECT_EQ(c.ok, box.set(c.text)) << c.text;
        EXPECT_EQ(c.localPart, box.getLocalPart()) << c.text;
        EXPECT_EQ(c.domain, box.getDomain()) << c.text;
        EXPECT_EQ(c.angled, box.getAngledMail()) << c.text;
        EXPECT_EQ(box.getAngledMail(), box.getSmtpMail());
    }
}

TEST(Rfc5321Path, EmbeddedNulIsNoPath)
{
    MailBox box;
    // Length 14 keeps the NUL and the bytes after it in the string, so the parser sees them and
    // must reject rather than stop at the NUL.
    EXPECT_FALSE(box.set(std::string("<j@x.org>\0evil", 14)));
    EXPECT_EQ("<>", box.getAngledMail());
    EXPECT_FALSE(rfc5321::check(std::string("j@x.org\0", 8)));
}

TEST(Rfc5321Path, CheckAndParseEntries)
{
    EXPECT_TRUE(rfc5321::check("<PostMaster>"));
    EXPECT_TRUE(rfc5321::check("<a@b.c>"));
    // check wants a non-empty path, so it rejects the "<>" that set accepts.
    EXPECT_FALSE(rfc5321::check("<>"));
    EXPECT_FALSE(rfc5321::check("postmaster"));

    MailBox box("<a@b.c>");
    // parse fails on the empty path, yet it still clears the box it was given.
    EXPECT_FALSE(rfc5321::parse("<>", box));
    EXPECT_EQ("", box.getMail());
    EXPECT_EQ("<>", box.getAngledMail());

    // The special path empties the domain of whatever was there before.
    box.set("<a@b.c>");
    EXPECT_TRUE(rfc5321::parse("<postMaster>", box));
    EXPECT_EQ("postMaster", box.getMail());
    EXPECT_EQ("", box.getDomain());
}

TEST(Rfc5321Path, ConstructionAndDerivedForms)
{
    // Built from "<>", the box gives an empty angled form just as a default one does, whereas
    // set("<>") in the table gives "<>". A failed construction gives "<>".
    EXPECT_EQ("", MailBox().getAngledMail());
    EXPECT_EQ("", MailBox("<>").getAngledMail());
    EXPECT_EQ("<>", MailBox("no path").getAngledMail());

    MailBox box;
    box.setLocalPart("j");
    // Without a domain the mail string is empty; only the special postmaster local part stands
    // alone, as the last test shows.
    EXPECT_EQ("", box.getMail());
    EXPECT_EQ("<>", box.getAngledMail());
    box.setDomain("x.org");
    EXPECT_EQ("j@x.org", box.getMail());
    EXPECT_EQ("<j@x.org>", box.getAngledMail());
    box = std::string("<k@y.org>");
    EXPECT_EQ("k@y.org", box.getMail());
}

TEST(Rfc5321List, SplitsAtEveryComma)
{
    MailBoxList list("<a@x.org>, <b@y.org>");
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("a@x.org", list[0].getMail());
    EXPECT_EQ("<>", list[1].getAngledMail());  // its piece begins with a blank
    // Empty entries before the first filled one are skipped in the joined mail string, but a later
    // empty one still adds its comma. The SMTP string writes "<>" for each empty entry.
    EXPECT_EQ("a@x.org,", list.getMailString());
    EXPECT_EQ("<a@x.org>,<>", list.getSmtpString());

    // A lone comma yields two empty entries, while an empty string yields none.
    list.set(",");
    EXPECT_EQ(2u, list.size());
    EXPECT_EQ("", list.getMailString());
    list.set("");
    EXPECT_EQ(0u, list.size());

    list.set("a@x.org,,b@y.org");
    EXPECT_EQ("a@x.org,,b@y.org", list.getMailString());
    EXPECT_EQ(3u, list.getMailList().size());
    list.set(",a@x.org");
    EXPECT_EQ("a@x.org", list.getMailString());
}

TEST(Rfc5321List, FindMail)
{
    MailBoxList list("bad,<a@x.org>,<A@x.org>");
    ASSERT_NE(nullptr, list.findMail("A@x.org"));
    EXPECT_EQ(&list[2], list.findMail("<A@x.org>"));
    EXPECT_EQ(&list[0], list.findMail("<>"));
    EXPECT_EQ(&list[0], list.findMail("not a path"));
    EXPECT_EQ(nullptr, MailBoxList("<a@x.org>").findMail("b@x.org"));
    list.addMailBox(MailBox("<c@x.org>"));
    EXPECT_EQ("c@x.org", list.back().getMail());
}

}  // namespace

namespace {

TEST(Rfc5321Path, SpecialPathIgnoresAsciiCaseOnly)
{
    EXPECT_TRUE(rfc5321::check("<pOsTmAsTeR>"));
    // A Turkish dotless i or any other non-ASCII look-alike is no postmaster.
    EXPECT_FALSE(rfc5321::check("<postmast\xc4\xb1r>"));
    MailBox box;
    // A local part alone gives a mail string only when it is the special path in some ASCII case.
    // "postmasters" is no special path, so it gives "".
    box.setLocalPart("POSTMASTER");
    EXPECT_EQ("POSTMASTER", box.getMail());
    box.setLocalPart("postmasters");
    EXPECT_EQ("", box.getMail());
}

}  // namespace
