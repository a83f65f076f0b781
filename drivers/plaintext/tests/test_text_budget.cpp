// max_text_bytes: the UTF-8 text of one reply is cut at a character boundary, and the request
// stops working there: no later attachment is converted, and no content is inflated past what
// the text can still take.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drivers/plaintext/AttachmentWalk.h"
#include "drivers/plaintext/PlaintextInterface.h"
#include "drivers/plaintext/TextBudget.h"
#include "drivers/plaintext/tests/plaintext_test_util.h"
#include "mime/MimeEnvironment.h"
#include "mime/coders/MimeCode.h"
#include "mime/entity/MimeBody.h"
#include "mime/entity/MimeDecodeBudget.h"

namespace {

using plaintext::TextBudget;
using plaintext_test::bytes;
using plaintext_test::commands;

struct PrefixCase {
    std::string text;
    size_t limit;
    size_t prefix;
};

TEST(Utf8Prefix, NeverEndsInsideACharacter)
{
    const PrefixCase cases[] = {
        {"abc", 5, 3},
        {"abc", 2, 2},
        {"", 0, 0},
        {"\xC3\xA9", 1, 0},  // é
        {"a\xC3\xA9", 2, 1},
        {"a\xC3\xA9", 3, 3},
        {"\xE2\x82\xAC", 1, 0},  // €
        {"\xE2\x82\xAC", 2, 0},
        {"\xE2\x82\xAC!", 3, 3},
        {"\xF0\x9F\x98\x80", 3, 0},  // a character beyond 16 bits
        {"\xF0\x9F\x98\x80", 4, 4},
        {"\x80\x80\x80\x80x", 2, 2},  // no UTF-8: byte by byte
        {"\xC3x", 1, 1},
        {"\xFF\x80", 1, 1},
        {"a\xC3\xA9\xC3\xA9", 4, 3},
    };
    for (const PrefixCase& c : cases)
        EXPECT_EQ(c.prefix, plaintext::utf8Prefix(c.text, c.limit))
            << "limit " << c.limit << " of " << c.text.size() << " bytes";
}

TEST(TextBudget, PiecesAreTakenUntilOneIsCut)
{
    TextBudget budget(7);
    std::string text;
    budget.append(text, "ab");
    budget.append(text, "cd");
    EXPECT_EQ(3u, budget.left());
    EXPECT_TRUE(budget.takesMore());
    budget.append(text, "ef\xC3\xA9");  // é would end past the seventh byte
    EXPECT_EQ("abcdef", text);
    EXPECT_TRUE(budget.stopped());
    EXPECT_FALSE(budget.takesMore());
    budget.append(text, "g");
    EXPECT_EQ("abcdef", text);
    EXPECT_EQ("", budget.fit("more"));
}

TEST(TextBudget, ATextThatFitsExactlyIsNotCut)
{
    TextBudget budget(4);
    EXPECT_EQ("abcd", budget.fit("abcd"));
    EXPECT_FALSE(budget.stopped());
    // Nothing is left: work that would follow is given up.
    EXPECT_FALSE(budget.takesMore());
    EXPECT_TRUE(budget.stopped());
}

// Sets the process-wide bound for one test.
class MaxTextBytes {
public:
    explicit MaxTextBytes(uint64_t bytes) { TextBudget::setMaxBytes(bytes); }
    ~MaxTextBytes() { TextBudget::setMaxBytes(TextBudget::kDefaultMaxBytes); }
};

std::string object(const std::string& data, const std::string& type)
{
    IPCResponse<std::string> reply = commands()->objectToText(true, bytes(data), type, "", "");
    if (!reply.m_value.IsPresent())
        return reply.m_status.as_str();
    return reply.m_status.as_str() + ":" + static_cast<const std::string&>(reply.m_value);
}

std::string part(const std::string& header, const std::string& body)
{
    return "--b\r\n" + header + "\r\n\r\n" + body + "\r\n";
}

std::string multipart(const std::string& parts)
{
    return "Content-Type: multipart/mixed; boundary=b\r\n\r\n" + parts + "--b--\r\n";
}

std::string jsons(int count)
{
    std::string parts;
    for (int i = 1; i <= count; ++i)
        parts += part("Content-Type: application/json; name=\"" + std::to_string(i) + ".json\"",
                      "j" + std::to_string(i));
    return parts;
}

TEST(MaxTextBytes, EveryTextReplyIsCutAtACharacterBoundary)
{
    MaxTextBytes bound(9);
    EXPECT_EQ(
        "\r\n\xD0\x9F\xD1\x80\xD0\xB8",  // "\r\n" and three Cyrillic letters
        commands()->htmlToText("<p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "utf-8", ""));
    EXPECT_EQ("abcdefghi", commands()->rtfToText("{\\rtf1 abcdefghijkl}", "", ""));
    EXPECT_EQ("12345678", commands()->toUtf8("12345678\xC3\xA9", "utf-8", ""));
    EXPECT_EQ("ok:abcdefghi", object("abcdefghijkl", "text/csv"));
    EXPECT_EQ("ok:abcdefghi", object("abcdefghijkl", "text/html"));
    // A message's texts, then its attachments: cut inside the second attachment's separator.
    const std::string letter = multipart(part("Content-Type: text/plain", "top") + jsons(3));
    EXPECT_EQ("ok:top\r\nj1\r\n", object(letter, "message/rfc822"));
    // convert_encoding answers text in any set, which is not cut.
    EXPECT_EQ("abcdefghijkl", commands()->convert_encoding("abcdefghijkl", "cp1251", ""));
}

// The bound cuts the text, never the reply's form: a message with a text part answers a text,
// empty at 0, and one without answers the bare ok, whatever the bound.
TEST(MaxTextBytes, TheReplysFormStaysAtEveryBound)
{
    const std::string letter = multipart(part("Content-Type: text/plain", "hello") + jsons(1));
    const std::string attachmentsOnly = multipart(jsons(2));
    const struct {
        uint64_t bound;
        const char* text;
    } cases[] = {{0, "ok:"},
                 {1, "ok:h"},
                 {5, "ok:hello"},
                 {7, "ok:hello\r\n"},
                 {TextBudget::kDefaultMaxBytes, "ok:hello\r\nj1"}};
    for (const auto& c : cases) {
        MaxTextBytes bound(c.bound);
        EXPECT_EQ(c.text, object(letter, "message/rfc822")) << "bound " << c.bound;
        EXPECT_EQ("ok", object(attachmentsOnly, "message/rfc822")) << "bound " << c.bound;
    }
}

TEST(MaxTextBytes, TheDefaultTakesWholeTexts)
{
    const std::string letter = multipart(part("Content-Type: text/plain", "top") + jsons(3));
    EXPECT_EQ("ok:top\r\nj1\r\nj2\r\nj3", object(letter, "message/rfc822"));
}

TEST(MaxTextBytes, NoAttachmentIsConvertedOnceTheTextIsCut)
{
    CMimeMessage message;
    const std::string letter = multipart(jsons(5));
    ASSERT_GT(message.load(letter.data(), static_cast<int>(letter.size())), 0);
    std::vector<std::string> converted;
    auto convert = [&converted](const plaintext::Attachment& attachment) {
        converted.emplace_back(reinterpret_cast<const char*>(attachment.data), attachment.size);
        return converted.back();
    };
    TextBudget budget(5);
    EXPECT_EQ("j1\r\nj", plaintext::attachmentsText(&message, budget, convert));
    EXPECT_EQ((std::vector<std::string>{"j1", "j2"}), converted);
    // A text that ends right at the bound: the attachments after it are not converted either.
    converted.clear();
    TextBudget exact(6);
    EXPECT_EQ("j1\r\nj2", plaintext::attachmentsText(&message, exact, convert));
    EXPECT_EQ((std::vector<std::string>{"j1", "j2"}), converted);
}

std::string gzipStream(const std::string& data)
{
    std::unique_ptr<CMimeCodeBase> coder(CMimeEnvironment::CreateCoder("gzipstream"));
    return CMimeCodeBase::Convert(*coder, data, true);
}

// A small mail of compressed texts that inflate far beyond the reply: what is inflated stays
// within what the text can take, and the reply is cut there.
TEST(MaxTextBytes, NothingIsInflatedPastWhatTheTextCanTake)
{
    const std::string text(200000, 'w');
    std::string parts;
    for (int i = 0; i < 4; ++i)
        parts += part("Content-Type: text/plain; name=\"t" + std::to_string(i) +
                          ".txt\"\r\nContent-Transfer-Encoding: gzipstream",
                      gzipStream(text));
    const std::string letter = multipart(parts);
    ASSERT_LT(letter.size(), 4000u);

    TextBudget budget(1000);
    CMimeMessage message;
    ASSERT_GT(message.load(letter.data(), static_cast<int>(letter.size()), budget.inflation()), 0);
    std::vector<int> inflated;
    for (CMimeBody* p : message.getParts())
        inflated.push_back(p->contentLength());
    EXPECT_EQ((std::vector<int>{1000, 0, 0, 0}), inflated);

    MaxTextBytes bound(1000);
    EXPECT_EQ("ok:" + text.substr(0, 1000), object(letter, "message/rfc822"));
}

uint64_t boundAfterReading(const std::string& options)
{
    plaintext_test::readSettings(options);
    return TextBudget::maxBytes();
}

TEST(MaxTextBytes, ReadFromTheOpenString)
{
    EXPECT_EQ(10u, boundAfterReading("max_text_bytes=10"));
    EXPECT_EQ(0u, boundAfterReading("max_text_bytes=0"));
    EXPECT_EQ(UINT64_MAX, boundAfterReading("max_text_bytes=99999999999999999999999"));
    EXPECT_EQ(TextBudget::kDefaultMaxBytes, boundAfterReading("max_text_bytes=ten"));
    EXPECT_EQ(TextBudget::kDefaultMaxBytes, boundAfterReading("log=on"));
}

}  // namespace
