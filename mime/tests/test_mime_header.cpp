// The header block: load, lookups, media types, Content-Type building, UTF-8 readers, addresses.
#include "mime/MimeEnvironment.h"
#include "mime/addresses/MimeFieldAddress.h"
#include "mime/coders/MimeUtf8.h"
#include "mime/fields/MimeHeader.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cstdio>
#include <list>
#include <string>
#include <vector>

namespace {

// Returns the header by value; result gets the byte count consumed, which is 0 when no empty line
// ends the block.
CMimeHeader load(const std::string& text, int* result = nullptr)
{
    CMimeHeader header;
    int n = header.load(text.data(), static_cast<int>(text.size()));
    if (result)
        *result = n;
    return header;
}

// 26 bytes are the two 12-byte lines plus the empty line, leaving "body"; lookups ignore case and
// return the last matching field, while both fields stay and are counted.
TEST(MimeHeader, RepeatedFieldsStayAndTheLastWins)
{
    int n = 0;
    std::string text = "Subject: a\r\nsubject: b\r\n\r\nbody";
    CMimeHeader header = load(text, &n);
    EXPECT_EQ(n, 26);
    EXPECT_STREQ(header.getField("SUBJECT")->getValue(), "b");
    EXPECT_EQ(header.getFieldsCount("Subject"), 2);
    EXPECT_EQ(header.getFieldValue("Missing"), nullptr);
    EXPECT_EQ(header.getFieldValueStr("Missing"), "");
}

// The name index of large headers must give every answer that a search from the back gives:
// random edits against a plain list, across the size at which the index starts, through a copy
// of the header and after the list was handed out for editing.
TEST(MimeHeader, NameIndexAnswersAsTheSearchFromTheBack)
{
    // Case variants of one name and the pair "Y" and "y-" check that matching is whole-name and
    // case-insensitive, not by prefix.
    const char* const names[] = {"X-A",     "x-a",          "X-B", "Subject",
                                 "SUBJECT", "Content-Type", "Y",   "y-"};
    // Reference copy of the header as name and value pairs; unique values let each lookup be
    // compared by value alone.
    std::list<std::pair<std::string, std::string>> model;  // name, value (values are unique)
    // Reference answer: the value of the last pair with that name, case ignored, or empty.
    auto modelLast = [&](const std::string& name) {
        for (auto it = model.rbegin(); it != model.rend(); ++it)
            if (strcasecmp(it->first.c_str(), name.c_str()) == 0)
                return it->second;
        return std::string();
    };
    auto makeField = [](const char* name, const std::string& value) {
        boost::shared_ptr<CMimeField> field = CMimeEnvironment::CreateMimeField(name);
        field->setName(name);
        field->setValue(value.c_str());
        return field;
    };
    CMimeHeader header;
    unsigned seed = 12345;
    // Fixed-seed linear congruential generator using the upper bits, so every run makes the same
    // 3000 edits.
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 3000; ++step) {
        const char* name = names[next(8)];
        const std::string value = "v" + std::to_string(step);
        const bool front = next(4) == 0;
        // One step in three adds and two in three set; one in four of either goes to the front.
        switch (next(3)) {
        case 0: {  // add, never replacing
            header.addField(makeField(name, value), front);
            if (front)
                model.emplace_front(name, value);
            else
                model.emplace_back(name, value);
            break;
        }
        // The model replaces the last pair of the name where it stands and inserts at front or
        // back only when the name is absent, matching what setField is expected to do.
        default: {  // set: replaces the last of the name in place
            header.setField(makeField(name, value), front);
            auto it = model.rbegin();
            while (it != model.rend() && strcasecmp(it->first.c_str(), name) != 0)
                ++it;
            if (it != model.rend())
                *it = {name, value};
            else if (front)
                model.emplace_front(name, value);
            else
                model.emplace_back(name, value);
        }
        }
        // Copy-assigning midway checks that the copy answers the same as the original did.
        if (step == 1500)
            header = CMimeHeader(header);
        // The mutable fields() call hands the list out; answers must stay right afterwards, when
        // the header searches instead of using its index.
        if (step == 2500)
            header.fields();               // handed out: searched from then on
        const CMimeHeader& view = header;  // const reads leave the index in place
        // Every name is asked after every step, through both getFieldValue and findField;
        // findField returns the reverse end of the field list when nothing matches.
        for (const char* asked : names) {
            const char* got = view.getFieldValue(asked);
            ASSERT_EQ(got ? std::string(got) : std::string(), modelLast(asked))
                << asked << " at " << step;
            auto found = header.findField(asked);
            ASSERT_EQ(found == view.fields().rend() ? std::string()
                                                    : std::string((*found)->getValue()),
                      modelLast(asked));
        }
    }
    // Finally the field order, read through a const reference, must equal the model's order, which
    // covers front inserts and in-place replacement.
    std::vector<std::string> order;
    for (const auto& field : static_cast<const CMimeHeader&>(header).fields())
        order.push_back(field->getValue());
    std::vector<std::string> expected;
    for (const auto& entry : model)
        expected.push_back(entry.second);
    EXPECT_EQ(order, expected);
}

// Without an empty line the load fails with 0; with LF line ends, 11 bytes of field plus 1 for the
// empty line give 12.
TEST(MimeHeader, NeedsAnEmptyLine)
{
    int n = -1;
    load("Subject: a\r\nX: b\r\n", &n);
    EXPECT_EQ(n, 0);
    load("Subject: a\n\nbody", &n);
    EXPECT_EQ(n, 12);
}

// The structured parser rejects "a=1; b", so the field is kept as a plain field with its whole
// text as the value.
TEST(MimeHeader, RejectedContentTypeLoadsAsPlainField)
{
    CMimeHeader header = load("Content-Type: a=1; b\r\n\r\n");
    ASSERT_NE(header.getField("Content-Type"), nullptr);
    EXPECT_STREQ(header.getContentType(), "a=1; b");
    EXPECT_NE(dynamic_cast<CMimeFieldV1*>(header.getField("Content-Type")), nullptr);
}

// A header block and the number getMediaType should return for it.
struct MediaCase {
    std::string header;
    int media;
};

class MediaTypeTable : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaTypeTable, Classifies)
{
    EXPECT_EQ(load(GetParam().header + "\r\n").getMediaType(), GetParam().media)
        << GetParam().header;
}

// Each block gets one more "\r\n" to end it; the lowercase disposition "attachment" changes the
// result for image/png while "Attachment" gives the same as inline, a block without Content-Type
// gives 8, and the unknown top-level types x-custom and textual give different numbers.
INSTANTIATE_TEST_SUITE_P(
    Headers, MediaTypeTable,
    ::testing::Values(
        MediaCase{"Content-Disposition: attachment\r\nContent-Type: image/png\r\n", 7},
        MediaCase{"Content-Disposition: inline\r\nContent-Type: image/png\r\n", 1},
        MediaCase{"Content-Disposition: Attachment\r\nContent-Type: image/png\r\n", 1},
        MediaCase{"X: y\r\n", 8}, MediaCase{"Content-Type: x-custom/y\r\n", 7},
        MediaCase{"Content-Type: multipart/mixed; boundary=b\r\n", 5},
        MediaCase{"Content-Type: textual/x\r\n", 0}));

// Without Content-Type the subtype is "plain"; a type with no '/' has an empty subtype; parameters
// are dropped.
TEST(MimeHeader, SubType)
{
    EXPECT_EQ(load("X: y\r\n\r\n").getSubType(), "plain");
    EXPECT_EQ(load("Content-Type: text\r\n\r\n").getSubType(), "");
    EXPECT_EQ(load("Content-Type: text/html; charset=x\r\n\r\n").getSubType(), "html");
}

struct NameCase {
    std::string fileName;
    std::string contentType;
};

class SetNameTable : public ::testing::TestWithParam<NameCase> {};

// setName chooses Content-Type from the file name and keeps the name readable back through
// getName.
TEST_P(SetNameTable, PicksTypeByExtension)
{
    CMimeHeader header;
    header.setName(GetParam().fileName.c_str());
    EXPECT_STREQ(header.getContentType(), GetParam().contentType.c_str());
    EXPECT_EQ(header.getName(), GetParam().fileName);
}

// Extensions match without regard to case; .tar.gz and a name without an extension fall back to
// application/octet-stream.
INSTANTIATE_TEST_SUITE_P(Files, SetNameTable,
                         ::testing::Values(NameCase{"report.PDF", "application/pdf"},
                                           NameCase{"archive.tar.gz", "application/octet-stream"},
                                           NameCase{"noext", "application/octet-stream"},
                                           NameCase{"photo.jpg", "image/jpeg"}));

// Reads the three-digit counter from a generated boundary; -1 means the text did not fit the
// pattern.
int boundaryCounter(const std::string& boundary)
{
    int counter = -1;
    std::sscanf(boundary.c_str(), "__=_Part_Boundary_%3d_", &counter);
    return counter;
}

// Twelve headers in a row see consecutive counters wrapping from 9 back to 1, so the counter is
// shared across CMimeHeader objects; a null boundary is generated and the report kind sets
// multipart/report.
TEST(MimeHeader, GeneratedBoundariesCountOneToNine)
{
    int previous = -1;
    for (int i = 0; i < 12; ++i) {
        CMimeHeader header;
        header.setBoundary(nullptr, MimeContentType::Report);
        EXPECT_STREQ(header.getContentType(), "multipart/report");
        std::string boundary = header.getBoundary();
        // Generated boundaries have the fixed length of this sample, 35 characters.
        EXPECT_EQ(boundary.size(), std::string("__=_Part_Boundary_001_012345.012345").size())
            << boundary;
        int counter = boundaryCounter(boundary);
        EXPECT_GE(counter, 1);
        EXPECT_LE(counter, 9);
        if (previous > 0) {
            EXPECT_EQ(counter, previous == 9 ? 1 : previous + 1);
        }
        previous = counter;
    }
}

// A header that is already multipart keeps its subtype; a non-multipart one is switched to the
// requested multipart kind, and the given boundary is stored.
TEST(MimeHeader, SetBoundaryKeepsMultipartAndReplacesOthers)
{
    CMimeHeader mixed = load("Content-Type: multipart/mixed\r\n\r\n");
    mixed.setBoundary("b1", MimeContentType::Alternative);
    EXPECT_STREQ(mixed.getContentType(), "multipart/mixed");
    CMimeHeader html;
    html.setContentType("text/html", nullptr);
    html.setBoundary("b2", MimeContentType::Alternative);
    EXPECT_STREQ(html.getContentType(), "multipart/alternative");
    EXPECT_EQ(html.getBoundary(), "b2");
}

// A field added as X-To stays a plain field after renaming to To, so getAddressList finds no
// addresses; setMailBox returns false for a name that is not an address field yet still adds the
// field, and a group in To counts as one entry.
TEST(MimeHeader, AddressAccessors)
{
    CMimeHeader header;
    header.addFieldValue("X-To", "a@b.c", nullptr, false);
    header.fields().back()->setName("To");
    EXPECT_EQ(header.getAddressList("To").size(), 0u);
    rfc5322::MailBox box("Ann <ann@x.org>");
    EXPECT_FALSE(header.setMailBox("X-Test", box));
    EXPECT_EQ(header.getFieldsCount("X-Test"), 1);
    EXPECT_TRUE(header.setMailBox("Sender", box));
    EXPECT_EQ(header.getSender().getMail(), "ann@x.org");
    CMimeHeader loaded = load("From: A <a@x.org>, b@y.org\r\nTo: g: c@z.org;\r\n\r\n");
    EXPECT_EQ(loaded.getFrom().size(), 2u);
    EXPECT_EQ(loaded.getTo().size(), 1u);
}

// 18 bytes: the 16-byte field line and the empty line that closes the block; getLength reports the
// same count.
TEST(MimeHeader, StoreToStringWritesExactBytes)
{
    CMimeHeader header;
    header.addFieldValue("Subject", "hello", nullptr, false);
    std::string out;
    EXPECT_EQ(header.store(out), 18);
    EXPECT_EQ(out, "Subject: hello\r\n\r\n");
    EXPECT_EQ(header.getLength(), 18);
}

// Storing a loaded header reproduces it byte for byte, including the folded parameter layout of
// Content-Type.
TEST(MimeHeader, LoadStoreRoundTrip)
{
    std::string text = "From: Ann <ann@x.org>\r\nTo: <b@y.org>\r\nSubject: hi\r\n"
                       "Content-Type: text/plain;\r\n\tcharset=\"utf-8\"\r\n\r\n";
    CMimeHeader header = load(text);
    std::string out;
    header.store(out);
    EXPECT_EQ(out, text);
}

struct Utf8NameCase {
    std::string header;
    std::string expected;
};

class FilenameUtf8 : public ::testing::TestWithParam<Utf8NameCase> {};

TEST_P(FilenameUtf8, Converts)
{
    EXPECT_EQ(load(GetParam().header + "\r\n").getFilenameUTF8(), GetParam().expected)
        << GetParam().header;
}

// The name comes from the Content-Disposition filename, else the Content-Type name; extended
// values are percent-decoded and encoded words decoded, a raw 0xE9 byte comes out as the same
// UTF-8 as the encoded-word case while valid UTF-8 passes through, and no such field gives empty.
INSTANTIATE_TEST_SUITE_P(
    Names, FilenameUtf8,
    ::testing::Values(
        Utf8NameCase{"Content-Disposition: attachment; filename=\"a.txt\"\r\n", "a.txt"},
        Utf8NameCase{"Content-Type: text/plain; name=\"b.txt\"\r\n", "b.txt"},
        Utf8NameCase{"Content-Disposition: attachment; filename*=utf-8''%D0%9F.txt\r\n",
                     "\xD0\x9F.txt"},
        Utf8NameCase{
            "Content-Disposition: attachment; filename=\"=?ISO-8859-1?Q?caf=E9.txt?=\"\r\n",
            "caf\xC3\xA9.txt"},
        Utf8NameCase{"Content-Disposition: attachment; filename=\"caf\xE9.txt\"\r\n",
                     "caf\xC3\xA9.txt"},
        Utf8NameCase{"Content-Disposition: attachment; filename=\"caf\xC3\xA9.txt\"\r\n",
                     "caf\xC3\xA9.txt"},
        Utf8NameCase{"X: y\r\n", ""}));

// The encoded word's own charset drives the conversion; a missing field gives empty.
TEST(MimeHeader, FieldValueUtf8UsesTheFieldCharset)
{
    CMimeHeader header = load("Subject: =?ISO-8859-1?Q?caf=E9?=\r\n\r\n");
    EXPECT_EQ(header.getFieldValueUTF8("Subject"), "caf\xC3\xA9");
    EXPECT_EQ(header.getFieldValueUTF8("Missing"), "");
}

// Plain ASCII comes back unchanged whatever charset is passed; encoded words are decoded without
// one; a fold collapses to a single space.
TEST(HeaderUtf8, FromRfc822)
{
    EXPECT_EQ(fromRFC822ToUtf8("Subject", "plain", "KOI8-R"), "plain");
    EXPECT_EQ(fromRFC822ToUtf8("Subject", "=?ISO-8859-1?Q?caf=E9?=", ""), "caf\xC3\xA9");
    EXPECT_EQ(fromRFC822ToUtf8("Subject", "a\r\n b", ""), "a b");
    EXPECT_EQ(fromRFC822ToUtf8("Subject", "", "x"), "");
}

struct ContentTypeCase {
    std::string value;
    std::string type, subType, charset;
};

class ContentTypeSplit : public ::testing::TestWithParam<ContentTypeCase> {};

TEST_P(ContentTypeSplit, Splits)
{
    MimeContentType t(GetParam().value);
    EXPECT_EQ(t.type(), GetParam().type);
    EXPECT_EQ(t.subType(), GetParam().subType);
    EXPECT_EQ(t.charset(), GetParam().charset);
}

// "unknown/unknown" and an empty value both default to text/plain; a type without '/' gets subtype
// "unknown"; anything after ':' in the subtype is dropped; the charset is unquoted.
INSTANTIATE_TEST_SUITE_P(
    Values, ContentTypeSplit,
    ::testing::Values(ContentTypeCase{"text/html; charset=\"utf-8\"", "text", "html", "utf-8"},
                      ContentTypeCase{"multipart/mixed;boundary=x", "multipart", "mixed", ""},
                      ContentTypeCase{"unknown/unknown", "text", "plain", ""},
                      ContentTypeCase{"", "text", "plain", ""},
                      ContentTypeCase{"application", "application", "unknown", ""},
                      ContentTypeCase{"text/plain:x", "text", "plain", ""}));

// Comparisons ignore case; text/delivery-status counts as plain; isHtml needs the text top-level
// type; toString writes the charset back in quotes.
TEST(ContentType, Questions)
{
    EXPECT_TRUE(MimeContentType("TEXT/PLAIN").isPlain());
    EXPECT_TRUE(MimeContentType("text/delivery-status").isPlain());
    EXPECT_FALSE(MimeContentType("application/html").isHtml());
    EXPECT_TRUE(MimeContentType("multipart/Alternative").isAlternative());
    EXPECT_EQ(MimeContentType("text/plain").toString(), "text/plain");
    EXPECT_EQ(MimeContentType("text/plain; charset=x").toString(), "text/plain; charset=\"x\"");
}

}  // namespace
