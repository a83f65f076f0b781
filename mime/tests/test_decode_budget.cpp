// One decode budget per message: the compressed contents of a message inflate to max_inflated
// bytes together, and the copies decoded only to measure embedded messages count against the
// same budget, while identity-coded embedded messages are measured without any copy.
#include "mime/MimeEnvironment.h"
#include "mime/coders/MimeCodeGZip.h"
#include "mime/entity/MimeBody.h"
#include "mime/tests/gzip_member.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kBoundary = "=_budget_boundary_=";

std::string text(size_t size, char seed)
{
    std::string out;
    for (size_t i = 0; out.size() < size; ++i)
        out += std::string("word") + static_cast<char>('a' + (seed + i) % 26) +
               (i % 9 == 8 ? "\r\n" : " ");
    out.resize(size);
    return out;
}

std::string compressed(const std::string& coding, const std::string& data)
{
    if (coding == "gzip")
        return mime_test::gzipMember(data);
    std::unique_ptr<CMimeCodeBase> coder(CMimeEnvironment::CreateCoder(coding.c_str()));
    return CMimeCodeBase::Convert(*coder, data, true);
}

std::string part(const std::string& header, const std::string& content)
{
    return "--" + kBoundary + "\r\n" + header + "\r\n" + content + "\r\n";
}

std::string multipart(const std::vector<std::string>& parts)
{
    std::string out = "Content-Type: multipart/mixed; boundary=\"" + kBoundary + "\"\r\n\r\n";
    for (const std::string& p : parts)
        out += p;
    return out + "--" + kBoundary + "--\r\n";
}

std::vector<std::string> leafTexts(CMimeBody& message)
{
    std::vector<std::string> out;
    for (CMimeBody* p : message.getParts()) {
        std::string content;
        p->getText(content);
        out.push_back(content);
    }
    return out;
}

class BudgetScope {
public:
    explicit BudgetScope(size_t bytes) { CMimeEnvironment::SetMaxInflatedSize(bytes); }
    ~BudgetScope()
    {
        CMimeEnvironment::SetMaxInflatedSize(CMimeEnvironment::kDefaultMaxInflatedSize);
    }
};

class ManyCompressedParts : public ::testing::TestWithParam<const char*> {};

// Five contents of 3000 bytes each against 7000 bytes: two whole, the one that reaches the
// budget keeps what it got, the later ones stay undecoded. A base64 part between them is no
// inflation and decodes whole. Decoded at load or later from windows, the same.
TEST_P(ManyCompressedParts, ShareOneBudget)
{
    const std::string coding = GetParam();
    std::vector<std::string> data;
    std::vector<std::string> parts;
    for (int i = 0; i < 5; ++i) {
        data.push_back(text(3000, static_cast<char>(i)));
        parts.push_back(
            part("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: " + coding +
                     "\r\n",
                 compressed(coding, data.back())));
        if (i == 1)
            parts.push_back(part("Content-Transfer-Encoding: base64\r\n", "aGVsbG8="));
    }
    const std::string message = multipart(parts);
    const std::vector<std::string> expected = {data[0], data[1], "hello", data[2].substr(0, 1000),
                                               "",      ""};
    BudgetScope budget(7000);

    CMimeMessage decoded;
    ASSERT_GT(decoded.load(message.data(), static_cast<int>(message.size())), 0);
    EXPECT_EQ(leafTexts(decoded), expected);

    Utils::Files::MappedRegionMemory region(const_cast<char*>(message.data()), message.size());
    CMimeMessage windowed;
    ASSERT_GT(windowed.load(region, CMimeBody::LoadWindow), 0);
    EXPECT_EQ(leafTexts(windowed), expected);
}

INSTANTIATE_TEST_SUITE_P(Codings, ManyCompressedParts,
                         ::testing::Values("gzip", "gzipstream", "x-gzip64"));

// A reader that loads several messages for one request gives them one budget, and may lower
// what is left of it between loads: the second message inflates what the first left, capped.
TEST(SharedBudget, MessagesLoadedWithOneBudgetShareIt)
{
    const std::string data = text(3000, 1);
    const std::string message =
        multipart({part("Content-Type: text/plain\r\nContent-Transfer-Encoding: gzipstream\r\n",
                        compressed("gzipstream", data))});
    auto budget = std::make_shared<mime::DecodeBudget>(5000, "max_inflated, max_text_bytes");
    CMimeMessage first;
    ASSERT_GT(first.load(message.data(), static_cast<int>(message.size()), budget), 0);
    EXPECT_EQ(leafTexts(first), std::vector<std::string>{data});
    EXPECT_EQ(budget->left(), 2000u);
    budget->cap(1200);
    budget->cap(5000);  // never raised
    CMimeMessage second;
    ASSERT_GT(second.load(message.data(), static_cast<int>(message.size()), budget), 0);
    EXPECT_EQ(leafTexts(second), std::vector<std::string>{data.substr(0, 1200)});
    EXPECT_TRUE(budget->spent());
    EXPECT_STREQ(budget->limits(), "max_inflated, max_text_bytes");
}

// An embedded message whose parts are messages again. Inside it nothing keeps content: the
// quoted-printable ones are decoded to be measured and draw on the budget, the identity one is
// measured in place and draws nothing.
TEST(EmbeddedMessages, MeasuredCopiesDrawOnTheBudgetIdentityOnesDoNot)
{
    const std::string a = "Subject: a\r\n\r\n" + text(2000, 1);
    const std::string b = "Subject: b\r\n\r\n" + text(1500, 2);
    const std::string c = "Subject: c\r\n\r\n" + text(1200, 3);
    const std::string qp =
        "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: quoted-printable\r\n";
    const std::string inner =
        multipart({part(qp, a), part(qp, b), part("Content-Type: message/rfc822\r\n", c)});
    const std::string message = "Content-Type: message/rfc822\r\n\r\n" + inner;

    CMimeCodeQP decoder;
    const int aLength = static_cast<int>(CMimeCodeBase::Convert(decoder, a, false).size());
    const int bLength = static_cast<int>(CMimeCodeBase::Convert(decoder, b, false).size());
    const int cLength = static_cast<int>(c.size());
    struct Row {
        size_t budget;
        std::vector<int> decoded;
    } rows[] = {
        {CMimeEnvironment::kDefaultMaxInflatedSize, {aLength, bLength, cLength}},
        {size_t(aLength), {aLength, 0, cLength}},  // b comes after the budget is spent
        {0, {0, 0, cLength}},
    };
    for (const Row& row : rows) {
        BudgetScope budget(row.budget);
        CMimeMessage loaded;
        ASSERT_GT(loaded.load(message.data(), static_cast<int>(message.size())), 0);
        // The message/rfc822 entity itself is a leaf of the tree: it keeps its content whole.
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(loaded.content()), loaded.contentLength()),
            inner);
        std::vector<int> decoded;
        for (const MessageInfo& record : loaded.getMsgInfo()->children)
            decoded.push_back(record.decodedLength);
        EXPECT_EQ(decoded, row.decoded) << "budget " << row.budget;
    }
}

// VmRSS or VmHWM of this process in bytes; 0 when the status cannot be read.
size_t statusBytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return static_cast<size_t>(std::stoull(line.substr(key.size() + 1))) * 1024;
    return 0;
}

// The library's share of a deeply nested message: the decoded content that the outer entity
// keeps, and nothing per level (each level used to hold a copy of everything below it).
TEST(EmbeddedMessages, DepthCostsNoMemory)
{
    std::string message;
    for (int i = 0; i < 64; ++i)
        message += "Content-Type: message/rfc822\r\n\r\n";
    message += "Content-Type: text/plain\r\n\r\n" + text(8 << 20, 5);
    const size_t before = statusBytes("VmRSS");
    // Writing 5 sets the peak back to what is resident now.
    if (before == 0 || !(std::ofstream("/proc/self/clear_refs") << "5"))
        GTEST_SKIP() << "the peak of this process cannot be reset";
    {
        CMimeMessage loaded;
        ASSERT_GT(loaded.load(message.data(), static_cast<int>(message.size())), 0);
        ASSERT_EQ(static_cast<size_t>(loaded.contentLength()), message.size() - 32);
    }
    const size_t peak = statusBytes("VmHWM") - before;
    EXPECT_LE(peak, message.size() + message.size() / 2) << peak;
}

}  // namespace
