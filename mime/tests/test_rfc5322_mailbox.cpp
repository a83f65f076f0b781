// One RFC 5322 mailbox: the mailbox grammar through MailBox, with the hostile rows (deep
// comments, embedded NUL, reassignment) beside the ordinary ones.
#include "mime/addresses/rfc5322.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rfc5322::MailBox;

// rawName is the display name as header text with its quotes kept; name is its decoded form.
struct MailboxCase {
    std::string text;
    bool ok;
    std::string rawName;
    std::string name;
    std::string localPart;
    std::string domain;
};

// Builds depth opening parentheses, a "c", then depth closing ones, so nested(2) is "((c))".
std::string nested(int depth) { return std::string(depth, '(') + "c" + std::string(depth, ')'); }

// Comments and folds vanish from names, even inside quotes. Domain literals and routes are read,
// and the route is dropped. Under the default limit a comment 32 levels deep is accepted and one
// 33 deep is not. A partial match keeps the mailbox read before the stop. Raw UTF-8 in a name, a
// comma outside quotes or a leading NUL matches nothing.
const MailboxCase kMailboxes[] = {
    {"John Smith <j@x.org>", true, "John Smith", "John Smith", "j", "x.org"},
    {"\"John Smith\" <j@x.org>", true, "\"John Smith\"", "John Smith", "j", "x.org"},
    {"\"Smith, John\" <j@x.org>", true, "\"Smith, John\"", "Smith, John", "j", "x.org"},
    {"\"a\\\"b \\\\ c\" <j@x.org>", true, "\"a\\\"b \\\\ c\"", "a\"b \\ c", "j", "x.org"},
    {"John (the boss) Smith <j@x.org>", true, "John Smith", "John Smith", "j", "x.org"},
    {"John Q. Public <jqp@x.org>", true, "John Q. Public", "John Q. Public", "jqp", "x.org"},
    {"\"\" <j@x.org>", true, "\"\"", "", "j", "x.org"},
    {"j@x.org", true, "", "", "j", "x.org"},
    {"  j@x.org", true, "", "", "j", "x.org"},
    {"<j@x.org>", true, "", "", "j", "x.org"},
    {"j@x.org (Jay)", true, "", "", "j", "x.org"},
    {"j.q.public@mail.x.org", true, "", "", "j.q.public", "mail.x.org"},
    {"\"j smith\"@x.org", true, "", "", "\"j smith\"", "x.org"},
    {"j@[192.0.2.1]", true, "", "", "j", "[192.0.2.1]"},
    {"j@ (c) [192.0.2.1] (d)", true, "", "", "j", "[192.0.2.1]"},
    {"<@relay.org,@other.org:j@x.org>", true, "", "", "j", "x.org"},
    {"Jay <@relay.org:j@x.org>", true, "Jay", "Jay", "j", "x.org"},
    {"John\r\n Smith <j@x.org>", true, "John Smith", "John Smith", "j", "x.org"},
    {"\"John\r\n Smith\" <j@x.org>", true, "\"John Smith\"", "John Smith", "j", "x.org"},
    {"Jay <j@x.org> (work)", true, "Jay", "Jay", "j", "x.org"},
    {"j@x.org " + nested(32), true, "", "", "j", "x.org"},
    // Partial matches: false, keeping what was read.
    {"j@x.org " + nested(33), false, "", "", "j", "x.org"},
    {"j@x.org " + std::string(5000, '('), false, "", "", "j", "x.org"},
    {std::string("j@x.org\0evil", 12), false, "", "", "j", "x.org"},
    {std::string("j@x.org\0", 8), false, "", "", "j", "x.org"},
    {"a@x.org, b@x.org", false, "", "", "a", "x.org"},
    // No match at all: the mailbox is empty.
    {"John Smith", false, "", "", "", ""},
    {"Smith, John <j@x.org>", false, "", "", "", ""},
    {"j.@x.org", false, "", "", "", ""},
    {"J\xc3\xb6rg <j@x.org>", false, "", "", "", ""},
    {"John <j@x.org", false, "", "", "", ""},
    {std::string("\0j@x.org", 8), false, "", "", "", ""},
};

TEST(Rfc5322Mailbox, ParseTable)
{
    for (const MailboxCase& c : kMailboxes) {
        MailBox box;
        // check must agree with setRawString on every row, so it accepts exactly the texts read to
        // their end.
        EXPECT_EQ(c.ok, box.setRawString(c.text)) << c.text;
        EXPECT_EQ(c.rawName, box.getRawDisplayName()) << c.text;
        EXPECT_EQ(c.name, box.getDisplayName()) << c.text;
        EXPECT_EQ(c.localPart, box.getLocalPart()) << c.text;
        EXPECT_EQ(c.domain, box.getDomain()) << c.text;
        EXPECT_EQ(c.ok, MailBox::check(c.text)) << c.text;
    }
}

TEST(Rfc5322Mailbox, ReassignmentStartsFromAnEmptyMailbox)
{
    MailBox box("John Smith <j@x.org>");
    ASSERT_EQ("John Smith", box.getDisplayName());
    box = std::string("<k@y.org>");
    // Assignment starts from an empty mailbox, so the earlier name is gone.
    EXPECT_EQ("", box.getDisplayName());
    EXPECT_EQ("", box.getRawDisplayName());
    EXPECT_EQ("<k@y.org>", box.getRawString());
    box = std::string("Jay <j@x.org>");
    box = std::string("k@y.org");
    EXPECT_EQ("<k@y.org>", box.getRawString());
    // A failed reassignment keeps nothing of the earlier address either.
    EXPECT_FALSE(box.setRawString("Kay <k@y.org"));
    EXPECT_EQ("<>", box.getRawString());
}

TEST(Rfc5322Mailbox, EmptyAddresses)
{
    // Blanks, tabs and a closing CRLF, around "<>" or in its place, all count as the empty
    // address; setRawString accepts it and writes "<>".
    for (const char* text : {"", "<>", " \r\n", "  < \t>\r\n", "\t"}) {
        MailBox box("Jay <j@x.org>");
        EXPECT_TRUE(box.setRawString(text)) << text;
        EXPECT_EQ("<>", box.getRawString()) << text;
        EXPECT_TRUE(MailBox::is_empty_address(text)) << text;
    }
    // A blank after "<>", or a CRLF at the start, makes the text no empty address.
    EXPECT_FALSE(MailBox::is_empty_address("<> "));
    EXPECT_FALSE(MailBox::is_empty_address("\r\n "));
    EXPECT_FALSE(MailBox::is_empty_address("<x>"));
    EXPECT_EQ("<>", MailBox("<>").getRawString());
}

TEST(Rfc5322Mailbox, DerivedForms)
{
    MailBox box("\"Smith, John\" <j@x.org>");
    // getRawString keeps the quoted name. getMimeMail writes it decoded and bare, comma included,
    // which the table's "Smith, John" row shows the parser rejects.
    EXPECT_EQ("j@x.org", box.getMail());
    EXPECT_EQ("<j@x.org>", box.getAngledMail());
    EXPECT_EQ("<j@x.org>", box.getSmtpMail());
    EXPECT_EQ("\"Smith, John\" <j@x.org>", box.getRawString());
    EXPECT_EQ("Smith, John <j@x.org>", box.getMimeMail());

    MailBox half;
    // A local part without a domain gives no mail and the raw form "<>", yet getMimeMail still
    // writes a set name before "<>".
    half.setRawLocalPart("j");
    EXPECT_EQ("", half.getMail());
    EXPECT_EQ("<>", half.getAngledMail());
    EXPECT_EQ("<>", half.getRawString());
    half.setRawDisplayName("Jay");
    EXPECT_EQ("Jay <>", half.getMimeMail());
}

TEST(Rfc5322Mailbox, SetWithDisplayName)
{
    MailBox box("Old <o@x.org>");
    // set leaves the mailbox unchanged when the address is invalid, unlike setRawString, which
    // clears it.
    EXPECT_FALSE(box.set("New", "not an address", ""));
    EXPECT_EQ("Old <o@x.org>", box.getRawString());

    // set quotes a name that needs quoting, and what it writes reads back to the same name and
    // address. The address may come bare or angled.
    ASSERT_TRUE(box.set("Smith, John", "j@x.org", ""));
    EXPECT_EQ("Smith, John", box.getDisplayName());
    EXPECT_EQ("\"Smith, John\" <j@x.org>", box.getRawString());
    // What set writes reads back the same.
    MailBox again(box.getRawString());
    EXPECT_EQ("Smith, John", again.getDisplayName());
    EXPECT_EQ("j@x.org", again.getMail());

    ASSERT_TRUE(box.set("Plain Name", "<j@x.org>", ""));
    EXPECT_EQ("Plain Name <j@x.org>", box.getRawString());
}

TEST(Rfc5322Mailbox, NonAsciiNameWithoutCharsetIsWrittenAsUtf8)
{
    MailBox box;
    // With no charset, a non-ASCII name becomes a UTF-8 B word; a given charset is used instead.
    // getMimeMail shows the decoded name.
    ASSERT_TRUE(box.set("J\xc3\xb6rg", "j@x.org", ""));
    EXPECT_EQ("=?UTF-8?B?SsO2cmc=?= <j@x.org>", box.getRawString());
    EXPECT_EQ("J\xc3\xb6rg <j@x.org>", box.getMimeMail());
    ASSERT_TRUE(box.set("J\xf6rg", "j@x.org", "ISO-8859-1"));
    EXPECT_EQ("=?ISO-8859-1?B?SvZyZw==?= <j@x.org>", box.getRawString());
}

TEST(Rfc5322Mailbox, EncodedWordName)
{
    MailBox box("=?UTF-8?B?SsO2cmc=?= <j@x.org>");
    // The raw name keeps the encoded word as read, and the raw string writes it back unchanged.
    EXPECT_EQ("=?UTF-8?B?SsO2cmc=?=", box.getRawDisplayName());
    EXPECT_EQ("J\xc3\xb6rg", box.getDisplayName());
    EXPECT_EQ("=?UTF-8?B?SsO2cmc=?= <j@x.org>", box.getRawString());
    EXPECT_EQ("J\xc3\xb6rg <j@x.org>", box.getMimeMail());
}

TEST(Rfc5322Mailbox, CheckStoresNothingAndCopiesAreIndependent)
{
    // mailbox_object::check answers without a MailBox.
    EXPECT_TRUE(rfc5322::mailbox_object::check("j@x.org"));
    MailBox box("Jay <j@x.org>");
    // Copies are independent: renaming the copy leaves the original's name.
    MailBox copy = box;
    copy.setRawDisplayName("Kay");
    EXPECT_EQ("Jay", box.getDisplayName());
    EXPECT_EQ("Kay", copy.getDisplayName());
}

}  // namespace

namespace {

TEST(Rfc5322Mailbox, CommentDepthSetting)
{
    // Forty levels exceed the default limit but pass once the limit is raised to 40.
    const std::string deep = "j@x.org " + nested(40);
    EXPECT_EQ(rfc5322::kDefaultCommentDepth, rfc5322::maxCommentDepth());
    EXPECT_FALSE(MailBox::check(deep));
    rfc5322::setMaxCommentDepth(40);
    EXPECT_TRUE(MailBox::check(deep));
    // A limit of 0 is raised to 1, which allows one level but not two. A huge limit is held at
    // kCommentDepthCeiling.
    rfc5322::setMaxCommentDepth(0);
    EXPECT_EQ(1, rfc5322::maxCommentDepth());
    EXPECT_TRUE(MailBox::check("j@x.org (a)"));
    EXPECT_FALSE(MailBox::check("j@x.org ((a))"));
    rfc5322::setMaxCommentDepth(1 << 30);
    EXPECT_EQ(rfc5322::kCommentDepthCeiling, rfc5322::maxCommentDepth());
    // The limit is shared by all later checks, so it is put back for the ones that rely on the
    // default, such as the nested(33) row.
    rfc5322::setMaxCommentDepth(rfc5322::kDefaultCommentDepth);
}

}  // namespace
