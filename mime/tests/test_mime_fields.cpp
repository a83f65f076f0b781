// Plain and structured header fields: scan, load, store, parameters.
#include "mime/MimeEnvironment.h"
#include "mime/addresses/MimeFieldAddress.h"
#include "mime/fields/MimeFieldV2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Creates the field through the factory, so the name picks the field kind (plain, structured or
// address), then loads text into it; load's return, the byte count consumed or 0 on failure, goes
// to consumed when asked for.
boost::shared_ptr<CMimeField> loaded(const std::string& name, const std::string& text,
                                     int* consumed = nullptr)
{
    boost::shared_ptr<CMimeField> field = CMimeEnvironment::CreateMimeField(name.c_str());
    int n = field->load(text.data(), static_cast<int>(text.size()));
    if (consumed)
        *consumed = n;
    return field;
}

// Sizes the buffer from getLength with 16 bytes to spare; a store returning 0 or less yields
// "<fail>", so a failed store cannot pass for an empty field.
std::string stored(const CMimeField& field)
{
    std::vector<char> buffer(static_cast<size_t>(field.getLength()) + 16);
    int n = field.store(buffer.data(), static_cast<int>(buffer.size()));
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string("<fail>");
}

// Expected result of loading one header line: bytes consumed, then the name and unfolded value,
// which are checked only when consumed is positive.
struct ScanCase {
    std::string text;
    int consumed;
    std::string name;
    std::string value;
};

class PlainFieldLoad : public ::testing::TestWithParam<ScanCase> {};

TEST_P(PlainFieldLoad, ScansAndDecodes)
{
    const ScanCase& c = GetParam();
    CMimeFieldV1 field;
    EXPECT_EQ(field.load(c.text.data(), static_cast<int>(c.text.size())), c.consumed) << c.text;
    if (c.consumed > 0) {
        EXPECT_EQ(std::string(field.getName()), c.name);
        EXPECT_EQ(std::string(field.getValue()), c.value);
    }
}

// The first case consumes 12 bytes for "Subject: a\r\n" plus 4 for the fold " b\r\n" and stops
// before X, giving "a b"; the orphan case skips its leading continuation line (9 bytes) but counts
// it, 9 + 8 = 17; a blank first line, a missing line end or a fold without its line end all give
// 0; a line with no colon keeps the whole line as value with an empty name.
INSTANTIATE_TEST_SUITE_P(
    Lines, PlainFieldLoad,
    ::testing::Values(ScanCase{"Subject: a\r\n b\r\nX: 1\r\n", 16, "Subject", "a b"},
                      ScanCase{"X-A: 1\n", 7, "X-A", "1"},
                      ScanCase{" orphan\r\nX-A: 1\r\nY: 2\r\n", 17, "X-A", "1"},
                      ScanCase{"\r\nX: 1\r\n", 0, "", ""}, ScanCase{"X: no line end", 0, "", ""},
                      ScanCase{"X: a\r\n b", 0, "", ""},
                      ScanCase{"no colon here\r\n", 15, "", "no colon here"},
                      ScanCase{"Empty:\r\n", 8, "Empty", ""}));

// The value-only getValue drops everything from the first ';' on, including the space before it.
TEST(PlainField, ValueWithoutParameters)
{
    CMimeFieldV1 field;
    field.setValue("text/plain ; charset=x");
    std::string out;
    field.getValue(out);
    EXPECT_EQ(out, "text/plain");
}

struct ParamCase {
    std::string value;
    std::string name;
    bool found;
    std::string expected;
};

class PlainFieldParameter : public ::testing::TestWithParam<ParamCase> {};

TEST_P(PlainFieldParameter, GetParameter)
{
    const ParamCase& c = GetParam();
    CMimeFieldV1 field;
    field.setValue(c.value.c_str());
    std::string out = "untouched";
    EXPECT_EQ(field.getParameter(c.name.c_str(), out), c.found) << c.value;
    EXPECT_EQ(out, c.expected) << c.value;
}

// Quotes and backslash escapes are removed; a boundary value runs on through '=' and parentheses
// while another parameter stops at the next '=' ("a=b(c)" gives "a"); names match regardless of
// case; a miss returns false and clears out to empty.
INSTANTIATE_TEST_SUITE_P(
    Values, PlainFieldParameter,
    ::testing::Values(ParamCase{"text/plain; charset=\"utf-8\"", "charset", true, "utf-8"},
                      ParamCase{"x; a=\"b\\\"c\"", "a", true, "b\"c"},
                      ParamCase{"multipart/mixed; boundary=a=b(c)", "boundary", true, "a=b(c)"},
                      ParamCase{"multipart/mixed; Boundary=zz", "boundary", true, "zz"},
                      ParamCase{"x; other=a=b(c)", "other", true, "a"},
                      ParamCase{"x; a=1", "missing", false, ""}));

// The *0* and *1* pieces are joined and percent-decoded, and the charset comes from the charset''
// prefix of the first piece.
TEST(PlainField, ExtendedParameterPiecesAreJoined)
{
    CMimeFieldV1 field;
    field.setValue("x; filename*0*=utf-8''%D0%9F; filename*1*=%D1%80");
    std::string value, charset;
    ASSERT_TRUE(field.getParameterEx("filename", value, charset));
    EXPECT_EQ(charset, "utf-8");
    EXPECT_EQ(value, "\xD0\x9F\xD1\x80");
}

// When a plain parameter repeats, the first value wins, so a later duplicate cannot replace the
// file name.
TEST(PlainField, RepeatedPlainParameterKeepsItsFirstValue)
{
    CMimeFieldV1 field;
    field.setValue("attachment; filename=evil.exe; filename=.txt");
    std::string value, charset;
    ASSERT_TRUE(field.getParameterEx("filename", value, charset));
    EXPECT_EQ(value, "evil.exe");
}

// The first call appends a quoted parameter, the second rewrites that same parameter instead of
// adding another; in the third value the quote is backslash-escaped and CR and LF each become a
// space, so the text stays inside one header line.
TEST(PlainField, SetParameterAppendsThenReplacesInPlace)
{
    CMimeFieldV1 field;
    field.setValue("application/pdf");
    field.setParameter("name", "a.txt");
    EXPECT_STREQ(field.getValue(), "application/pdf; name=\"a.txt\"");
    field.setParameter("name", "b.txt");
    EXPECT_STREQ(field.getValue(), "application/pdf; name=\"b.txt\"");
    field.setParameter("name", "q\"x\r\nBcc: y");
    EXPECT_STREQ(field.getValue(), "application/pdf; name=\"q\\\"x  Bcc: y\"");
}

// "Subject: hello\r\n" needs 16 bytes, so a 10-byte buffer makes store return 0, and the field
// still stores whole into a large enough buffer afterwards.
TEST(PlainField, StoreIntoShortBufferWritesNothing)
{
    CMimeFieldV1 field;
    field.setName("Subject");
    field.setValue("hello");
    char buffer[10] = {};
    EXPECT_EQ(field.store(buffer, 10), 0);
    EXPECT_EQ(stored(field), "Subject: hello\r\n");
}

// The factory gives a structured field here, whose value excludes the parameters; the parameter
// gets kind 1, and store puts each parameter on its own folded line after ";\r\n\t".
TEST(StructuredField, LoadsAndStoresParameters)
{
    auto field =
        loaded("Content-Disposition", "Content-Disposition: attachment; filename=\"a.txt\"\r\n");
    auto* v2 = dynamic_cast<CMimeFieldV2*>(field.get());
    ASSERT_NE(v2, nullptr);
    EXPECT_STREQ(v2->getValue(), "attachment");
    ASSERT_EQ(v2->parameters().size(), 1u);
    EXPECT_EQ(v2->parameters().begin()->second->getEncodeKind(), 1);
    EXPECT_EQ(stored(*field), "Content-Disposition: attachment;\r\n\tfilename=\"a.txt\"\r\n");
}

// Parameters are written sorted by the byte values of their names, not in insertion order:
// uppercase 'Z' sorts before lowercase 'b' and 'c'.
TEST(StructuredField, ParametersAreWrittenInByteOrderOfNames)
{
    auto field = CMimeEnvironment::CreateMimeField("Content-Type");
    field->setName("Content-Type");
    field->setValue("multipart/mixed");
    field->setParameter("charset", "x");
    field->setParameter("boundary", "b");
    field->setParameter("Zed", "z");
    EXPECT_EQ(stored(*field),
              "Content-Type: "
              "multipart/mixed;\r\n\tZed=\"z\";\r\n\tboundary=\"b\";\r\n\tcharset=\"x\"\r\n");
}

struct PieceCase {
    std::string value;
    std::string charset;
    std::string expected;
};

class ExtendedParameterStore : public ::testing::TestWithParam<PieceCase> {};

TEST_P(ExtendedParameterStore, WritesPieces)
{
    const PieceCase& c = GetParam();
    auto field = CMimeEnvironment::CreateMimeField("Content-Disposition");
    field->setName("Content-Disposition");
    field->setValue("attachment");
    field->setCharset(c.charset.c_str());
    field->setParameter("filename", c.value.c_str());
    auto* v2 = dynamic_cast<CMimeFieldV2*>(field.get());
    ASSERT_NE(v2, nullptr);
    // parameters() holds one entry, and its store() returns the text that follows the main value,
    // starting with ";\r\n\t".
    EXPECT_EQ(v2->parameters().begin()->second->store(), c.expected);
}

// Non-ASCII bytes, CR or LF force the starred piece form with percent escapes, prefixed by
// charset'' only when a charset is set ('-' is escaped as %2D, ':' is not); an ASCII value stays
// quoted even with a charset, with '"' and '\' backslash-escaped.
INSTANTIATE_TEST_SUITE_P(
    Values, ExtendedParameterStore,
    ::testing::Values(PieceCase{"\xD0\x9F", "utf-8", ";\r\n\tfilename*0*=\"utf-8''%D0%9F\""},
                      PieceCase{"a-b\n\xFF", "", ";\r\n\tfilename*0*=\"a%2Db%0A%FF\""},
                      PieceCase{"plain.txt", "utf-8", ";\r\n\tfilename=\"plain.txt\""},
                      PieceCase{"say \"hi\"\\", "", ";\r\n\tfilename=\"say \\\"hi\\\"\\\\\""},
                      PieceCase{"a\r\nBcc: x", "", ";\r\n\tfilename*0*=\"a%0D%0ABcc:%20x\""}));

// Fifty bytes become 150 escaped characters plus the utf-8'' prefix; with at most 54 content
// columns per piece (66 less the 12 for the name and "*N*=") that needs at least three pieces.
TEST(StructuredField, LongValuesSplitIntoBoundedPieces)
{
    auto field = CMimeEnvironment::CreateMimeField("Content-Disposition");
    field->setName("Content-Disposition");
    field->setCharset("utf-8");
    field->setParameter("filename", std::string(50, '\xD0').c_str());
    std::string text =
        dynamic_cast<CMimeFieldV2*>(field.get())->parameters().begin()->second->store();
    size_t pieces = 0;
    // Each starred piece is found by its *=" marker and measured up to its closing quote.
    for (size_t at = text.find("*=\""); at != std::string::npos; at = text.find("*=\"", at + 1)) {
        size_t close = text.find('"', at + 3);
        // Columns: "filename" + 4, then the piece's content (charset'' on the first, 1 or 3 per
        // byte).
        EXPECT_LE(8 + 4 + (close - at - 3), 66u);
        ++pieces;
    }
    EXPECT_GT(pieces, 2u);
}

// An 80-character name alone exceeds the line budget; store must still finish, and the four value
// bytes are spread until a piece numbered 3 appears.
TEST(StructuredField, HugeParameterNameStillTerminates)
{
    auto field = CMimeEnvironment::CreateMimeField("Content-Type");
    field->setName("Content-Type");
    std::string name(80, 'n');
    field->setParameter(name.c_str(), "\xC3\xA4\xC3\xB6");
    std::string text = stored(*field);
    EXPECT_NE(text.find(name + "*3*"), std::string::npos);
}

// A structured field matches the name without regard to case, and a miss returns false and leaves
// the output as it was, unlike the plain field, which clears it.
TEST(StructuredField, LookupFallsBackToCaseInsensitiveName)
{
    auto field = loaded("Content-Type", "Content-Type: multipart/mixed; Boundary=\"abc\"\r\n");
    std::string value;
    EXPECT_TRUE(field->getParameter("boundary", value));
    EXPECT_EQ(value, "abc");
    std::string missing = "kept";
    EXPECT_FALSE(field->getParameter("charset", missing));
    EXPECT_EQ(missing, "kept");
}

// After a load, store writes the loaded text back, so the parameter set afterwards does not
// appear.
TEST(StructuredField, ParameterSetOnLoadedFieldIsNotWritten)
{
    auto field = loaded("Content-Type", "Content-Type: text/plain\r\n");
    field->setParameter("charset", "utf-8");
    EXPECT_EQ(stored(*field), "Content-Type: text/plain\r\n");
}

// The structured parser rejects "a=1", so the load consumes 0 bytes; the header then keeps such a
// line as a plain field.
TEST(StructuredField, RejectedValueFailsSoTheHeaderFallsBack)
{
    int consumed = -1;
    loaded("Content-Type", "Content-Type: a=1\r\n", &consumed);
    EXPECT_EQ(consumed, 0);
}

TEST(AddressField, LoadsAndStoresAllOrNothing)
{
    int consumed = 0;
    std::string text = "To: a@x.org,\r\n b@y.org\r\nX: 1\r\n";
    auto field = loaded("To", text, &consumed);
    EXPECT_EQ(consumed, 24);
    EXPECT_EQ(field->getValue(), nullptr);
    std::string raw;
    field->getValue(raw);
    EXPECT_EQ(raw, "<a@x.org>,<b@y.org>");
    char small[12];
    EXPECT_EQ(field->store(small, sizeof small), 0);
    EXPECT_EQ(stored(*field), "To: <a@x.org>,<b@y.org>\r\n");
    std::string value;
    EXPECT_FALSE(field->getParameter("x", value));
}

// setValue parses the text as an address list, so the display name survives into store.
TEST(AddressField, SetValueParsesAsLoadDoes)
{
    auto field = CMimeEnvironment::CreateMimeField("From");
    field->setName("From");
    field->setValue("John <j@x.org>");
    EXPECT_EQ(stored(*field), "From: John <j@x.org>\r\n");
}

// Names are matched without regard to case; Content-ID and a null name both give a plain field.
TEST(FieldFactory, KindByName)
{
    EXPECT_NE(dynamic_cast<rfc5322::TMimeFieldRFC5322<rfc5322::MailGroup>*>(
                  CMimeEnvironment::CreateMimeField("RESENT-FROM").get()),
              nullptr);
    EXPECT_NE(dynamic_cast<CMimeFieldV1*>(CMimeEnvironment::CreateMimeField("Content-ID").get()),
              nullptr);
    EXPECT_NE(dynamic_cast<CMimeFieldV1*>(CMimeEnvironment::CreateMimeField(nullptr).get()),
              nullptr);
    EXPECT_NE(
        dynamic_cast<CMimeFieldV2*>(CMimeEnvironment::CreateMimeField("content-disposition").get()),
        nullptr);
}

}  // namespace
