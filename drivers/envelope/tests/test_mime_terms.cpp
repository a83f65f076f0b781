// Term forms of MIME headers and bodies, and the field reader of "encode_header".
#include "drivers/envelope/MimeTerms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/fields/MimeFieldV2.h"

namespace {

// ucFirst lowercases every letter and uppercases the first letter after a hyphen, an underscore or
// a space. After "--", though, the next letter stays lowercase ("a--bc" gives "A--bc"). Bytes
// outside ASCII pass unchanged, and nullptr gives an empty string.
TEST(UcFirst, NormalisesHeaderNames)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"content-type", "Content-Type"},
                          {"WWW-Authenticate", "Www-Authenticate"},
                          {"Content-MD5", "Content-Md5"},
                          {"x_my header", "X_My Header"},
                          {"a--bc", "A--bc"},
                          {"", ""},
                          {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
                          {"DATE", "Date"}};
    for (const Case& c : cases)
        EXPECT_EQ(ucFirst(c.in), c.out) << c.in;
    EXPECT_EQ(ucFirst(nullptr), "");
}

TEST(AtomHeaderNames, FixedSetOfFiftySixNames)
{
    EXPECT_TRUE(isAtomHeaderName("Date"));
    EXPECT_TRUE(isAtomHeaderName("Subject"));
    EXPECT_TRUE(isAtomHeaderName("Bcc"));
    EXPECT_TRUE(isAtomHeaderName("Proxy-Connection"));
    EXPECT_FALSE(isAtomHeaderName("Message-Id"));
    // The match is case-sensitive, so only the capitalised spelling is found.
    EXPECT_FALSE(isAtomHeaderName("date"));
    EXPECT_FALSE(isAtomHeaderName("Reply-To"));
}

// The params are taken by value and rewound, so the caller gets a copy ready to be read from the
// start.
CIPCParams reading(CIPCParams written)
{
    written.reset_pos();
    return written;
}

TEST(FieldReader, TupleIntoTheKindTheNameSelects)
{
    CIPCParams in;
    // The four-item form has an atom name, a value, an empty charset string and a list of
    // parameter pairs. With the name "Content-Type" the reader builds a CMimeFieldV2.
    addparam(in, boost::make_tuple(
                     atom_string("Content-Type"), std::string("text/plain"), std::string(""),
                     std::vector<boost::tuple<std::string, std::string>>{
                         boost::make_tuple(std::string("charset"), std::string("utf-8"))}));
    in = reading(in);
    boost::shared_ptr<CMimeField> field;
    ASSERT_TRUE(getparam(in, field));
    EXPECT_NE(dynamic_cast<CMimeFieldV2*>(field.get()), nullptr);
    EXPECT_STREQ(field->getName(), "Content-Type");
    std::string charset;
    EXPECT_TRUE(field->getParameter("charset", charset));
    EXPECT_EQ(charset, "utf-8");
}

TEST(FieldReader, RefusesWhatIsNoFieldTuple)
{
    CIPCParams notTuple;
    notTuple.add(std::string("Subject"));
    notTuple = reading(notTuple);
    boost::shared_ptr<CMimeField> field;
    EXPECT_FALSE(getparam(notTuple, field));
    // A refused item stays in place, so a caller can still try another reader on it.
    EXPECT_EQ(notTuple.gettype(), E_IPC_STRING_EXT);  // nothing consumed

    CIPCParams numberName;
    // A tuple whose first item is a number, not a name, is not a field.
    addparam(numberName, boost::make_tuple(1, std::string("a")));
    numberName = reading(numberName);
    EXPECT_FALSE(getparam(numberName, field));
}

TEST(HeaderTerm, FieldsWithAndWithoutCharsetAndParameters)
{
    CMimeHeader header;
    // The header's field name is loaded in lowercase; it is written as the atom "Content-Type".
    // The field without parameters is written as a plain pair of strings.
    const char text[] = "content-type: text/html; charset=utf-8\r\nX-Custom: a\r\n\r\n";
    ASSERT_GT(header.load(text, sizeof text - 1), 0);
    CIPCParams out;
    addparam(out, &header);

    typedef std::vector<boost::tuple<std::string, std::string>> Params;
    CIPCParams expected;
    {
        // The InPlace list wraps the two expected fields, and close() completes the list before
        // the bytes are compared.
        CIPCParams::InPlace list(expected, E_IPC_ARRAY);
        addparam(expected,
                 boost::make_tuple(
                     atom_string("Content-Type"), std::string("text/html"), std::string(""),
                     Params{boost::make_tuple(std::string("charset"), std::string("utf-8"))}));
        addparam(expected, boost::make_tuple(std::string("X-Custom"), std::string("a")));
        list.close();
    }
    EXPECT_EQ(out.copyBytes(), expected.copyBytes());
}

TEST(HeaderTerm, NoFieldsIsTheCodecsEmptyList)
{
    CMimeHeader header;
    CIPCParams out;
    addparam(out, &header);
    // Even with no fields, the header writes a fixed list form and not zero bytes.
    EXPECT_EQ(out.copyBytes(), (std::vector<unsigned char>{108, 0, 0, 0, 1, 106, 106}));
}

// A chain of bodies far deeper than any loaded message: the writer keeps its own stack.
TEST(BodyTerm, DeepTreeIsWrittenWithoutRecursionUpToTheNestingCap)
{
    CMimeBody root;
    CMimeBody* body = &root;
    const int levels = 2000;
    // Each level is first made multipart, so that createPart can hang one text child below it;
    // 2000 levels far exceed the cap set below.
    for (int i = 0; i < levels; ++i) {
        body->setContentType("multipart/mixed", nullptr);
        body = body->createPart("text");
        ASSERT_NE(body, nullptr);
    }
    // The codec's reader refuses terms nested as deep as the default cap would write.
    CMimeBody::setMaxNesting(10);
    CIPCParams out;
    addparam(out, &root);
    out.reset_pos();
    int depth = 0;
    CIPCParams level = out;
    for (;;) {
        CIPCParams tuple;
        ASSERT_TRUE(getparam(level, tuple));
        // A two-item tuple ends the walk. Every deeper level is a three-item tuple of header,
        // content and parts.
        if (tuple.itemCount() == 2)
            break;
        ASSERT_EQ(tuple.itemCount(), 3u);
        CIPCParams skip;
        ASSERT_TRUE(getparam(tuple, skip));  // header
        binary_buffer content;
        ASSERT_TRUE(getparam(tuple, content));
        CIPCParams parts;
        ASSERT_TRUE(getparam(tuple, parts));
        ++depth;
        if (parts.gettype() == E_IPC_NIL)
            break;
        level = parts;
    }
    // With the cap at 10, the walk counts 11 three-item levels: the root and the ten levels below
    // it.
    EXPECT_EQ(depth, 11);
    // The cap is global, so it is set back for the tests that follow.
    CMimeBody::setMaxNesting(CMimeBody::kDefaultMaxNesting);
}

}  // namespace
