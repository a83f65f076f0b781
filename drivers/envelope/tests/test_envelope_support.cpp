// Log excerpts, settings from the open string, regular-file access and the stack that the
// message commands take at the nesting ceiling on an async-thread-sized stack.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "Common/files/WholeFile.h"
#include "Common/log/LogExcerpt.h"
#include "drivers/envelope/EnvelopePortErl.h"
#include "drivers/envelope/EnvelopeSettings.h"
#include "drivers/envelope/RegularFile.h"
#include "mime/MimeEnvironment.h"
#include "mime/addresses/rfc5322.h"
#include "mime/entity/MimeBody.h"

namespace {

TEST(LogExcerpt, CredentialValuesAreHiddenAndLengthShown)
{
    std::string head =
        "GET / HTTP/1.1\r\nAuthorization: Basic c2VjcmV0\r\nCookie: sid=abc\r\n continued=def\r\n"
        "proxy-authorization : Digest x\r\nSet-Cookie: a=b\r\nHost: h\r\n\r\n";
    std::string out = logExcerpt(head);
    EXPECT_EQ(out, "(" + std::to_string(head.size()) +
                       " bytes) GET / HTTP/1.1\r\nAuthorization: ***\r\nCookie: ***\r\n ***\r\n"
                       "proxy-authorization : ***\r\nSet-Cookie: ***\r\nHost: h\r\n\r\n");
}

TEST(LogExcerpt, AtMostTheFirst256Bytes)
{
    std::string big(100000, 'x');
    std::string out = logExcerpt(big);
    EXPECT_EQ(out, "(100000 bytes) " + std::string(kLogExcerptBytes, 'x'));
    EXPECT_EQ(logExcerpt(nullptr, 0), "(0 bytes) ");
}

// Reads the open string's words with the driver's rows alone (the logger's options are not
// rows, so they come back untaken) and answers the words refused.
std::vector<std::string> readEnvelopeSettings(const std::string& options)
{
    Utils::SettingsTable table;
    envelope::addSettings(table);
    std::vector<std::string> refused;
    for (const auto& word : table.read(Utils::openStringWords(options)))
        if (word.known)
            refused.push_back(word.word);
    return refused;
}

TEST(Settings, ReadFromTheOpenStringBesideLoggerOptions)
{
    EXPECT_TRUE(readEnvelopeSettings("log=on max_inflated=1024 max_nesting=5 max_parts=7 "
                                     "address_comment_depth=9 max_file_bytes=4096 level=debug")
                    .empty());
    EXPECT_EQ(CMimeEnvironment::GetMaxInflatedSize(), 1024u);
    EXPECT_EQ(envelope::maxFileBytes(), 4096u);
    EXPECT_EQ(CMimeBody::maxNesting(), 5);
    EXPECT_EQ(CMimeBody::maxParts(), 7);
    EXPECT_EQ(rfc5322::maxCommentDepth(), 9);

    EXPECT_EQ(readEnvelopeSettings("max_nesting=abc max_parts=0 max_nesting=999999 max_inflated="),
              (std::vector<std::string>{"max_nesting=abc", "max_inflated="}));
    EXPECT_EQ(CMimeBody::maxParts(), 1);
    EXPECT_EQ(CMimeBody::maxNesting(), envelope::kMaxNestingCeiling);
    EXPECT_EQ(CMimeEnvironment::GetMaxInflatedSize(), CMimeEnvironment::kDefaultMaxInflatedSize);

    readEnvelopeSettings("max_file_bytes=9999999999");
    EXPECT_EQ(envelope::maxFileBytes(), size_t(INT_MAX));

    readEnvelopeSettings("");
    EXPECT_EQ(envelope::maxFileBytes(), envelope::kDefaultMaxFileBytes);
    EXPECT_EQ(CMimeBody::maxNesting(), int(CMimeBody::kDefaultMaxNesting));
    EXPECT_EQ(CMimeBody::maxParts(), int(CMimeBody::kDefaultMaxParts));
    EXPECT_EQ(rfc5322::maxCommentDepth(), rfc5322::kDefaultCommentDepth);
}

TEST(Settings, APortOpenedWithoutThemSetsTheDefaultsAgain)
{
    readEnvelopeSettings("max_inflated=4096 max_nesting=3 max_parts=11");
    EXPECT_EQ(CMimeEnvironment::GetMaxInflatedSize(), 4096u);
    EXPECT_EQ(CMimeBody::maxNesting(), 3);
    EXPECT_EQ(CMimeBody::maxParts(), 11);
    readEnvelopeSettings("log=on");
    EXPECT_EQ(CMimeBody::maxNesting(), int(CMimeBody::kDefaultMaxNesting));
    EXPECT_EQ(CMimeEnvironment::GetMaxInflatedSize(), CMimeEnvironment::kDefaultMaxInflatedSize);
}

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/envelope-test-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string m_dir;
};

TEST_F(ScratchFolder, OnlyRegularFilesAreRead)
{
    write("letter", "Subject: x\r\n\r\nbody");
    write("empty", "");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::string streamed;
    auto keep = [&](const char* data, size_t size) {
        streamed.append(data, size);
        return true;
    };
    EXPECT_TRUE(envelope::readRegularFileInChunks(path("letter"), keep));
    EXPECT_EQ(streamed, "Subject: x\r\n\r\nbody");
    EXPECT_TRUE(envelope::readRegularFileInChunks(path("empty"), keep));
    // A FIFO returns at once, never blocks.
    EXPECT_FALSE(envelope::readRegularFileInChunks(path("fifo"), keep));
    EXPECT_FALSE(envelope::readRegularFileInChunks(m_dir, keep));
    EXPECT_FALSE(envelope::readRegularFileInChunks(path("missing"), keep));
    std::string header;
    EXPECT_FALSE(envelope::readHeaderFile(path("fifo"), 100, header));
    EXPECT_TRUE(envelope::readHeaderFile(path("empty"), 100, header));
    EXPECT_EQ(header, "");
}

// The reading of a header file stops at the piece that completes an empty line, wherever the
// pieces split it, and the header parsed from what was read is the one the whole file gives;
// without an empty line within the limit the file is too large.
TEST_F(ScratchFolder, HeaderFileReadingStopsAtTheEmptyLine)
{
    const std::string tail(5000, 'z');
    const std::string letters[] = {
        "Subject: a\r\nX: b\r\n\r\n" + tail, "A: b\nC:\n d\n\nrest" + tail,
        "A: b\n\r\nC: d\r\n\r\n" + tail,  // stops at the first line that starts with CR
        "No empty line\r\n" + tail,       // read to the end, parses nothing
    };
    for (const std::string& letter : letters) {
        write("letter", letter);
        CMimeHeader whole;
        const int expected = whole.load(letter.data(), static_cast<int>(letter.size()));
        // No further than the piece that completes the first empty line.
        size_t crlf = letter.find("\r\n\r\n");
        size_t lf = letter.find("\n\n");
        size_t blankEnd = std::min(crlf == std::string::npos ? letter.size() : crlf + 4,
                                   lf == std::string::npos ? letter.size() : lf + 2);
        for (size_t chunk : {1, 2, 3, 5, 7, 4096}) {
            std::string bytes;
            ASSERT_TRUE(envelope::readHeaderFile(path("letter"), 100000, bytes, chunk));
            CMimeHeader prefix;
            EXPECT_EQ(prefix.load(bytes.data(), static_cast<int>(bytes.size())), expected)
                << letter.substr(0, 20) << " in pieces of " << chunk;
            EXPECT_LT(bytes.size(), blankEnd + chunk);
        }
    }
    write("letter", letters[0]);
    std::string bytes;
    EXPECT_TRUE(envelope::readHeaderFile(path("letter"), 20, bytes, 4096));  // ends at byte 20
    EXPECT_EQ(bytes, letters[0].substr(0, 20));
    EXPECT_FALSE(envelope::readHeaderFile(path("letter"), 19, bytes, 4096));
}

TEST_F(ScratchFolder, ReplacedFileIsWholeAndLinksAreReplacedNotFollowed)
{
    write("victim", "keep");
    ASSERT_EQ(::symlink(path("victim").c_str(), path("out").c_str()), 0);
    ASSERT_TRUE(Utils::Files::replaceFileContents(path("out"), "new bytes", 9));
    EXPECT_EQ(read("out"), "new bytes");
    EXPECT_EQ(read("victim"), "keep");
    struct stat info;
    ASSERT_EQ(::lstat(path("out").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    ASSERT_TRUE(Utils::Files::replaceFileContents(path("out"), "", 0));
    EXPECT_EQ(read("out"), "");
}

TEST_F(ScratchFolder, FailedWriteLeavesNothingBehind)
{
    EXPECT_FALSE(Utils::Files::replaceFileContents(path("no/such/folder/out"), "x", 1));
    // A folder standing at the target cannot be replaced by a file.
    ASSERT_EQ(::mkdir(path("dir").c_str(), 0700), 0);
    EXPECT_FALSE(Utils::Files::replaceFileContents(path("dir"), "x", 1));
    EXPECT_EQ(std::system(("test $(ls -A '" + m_dir + "' | wc -l) -eq 1").c_str()), 0);
}

std::string nestedMultipart(int levels)
{
    std::string text;
    // "b1x" is no prefix of "b10x": each level ends only at its own delimiter.
    auto boundary = [](int i) { return "b" + std::to_string(i) + "x"; };
    for (int i = 0; i < levels; ++i)
        text += "Content-Type: multipart/mixed; boundary=" + boundary(i) + "\r\n\r\n--" +
                boundary(i) + "\r\n";
    text += "Content-Type: text/plain\r\n\r\nleaf\r\n";
    for (int i = levels - 1; i >= 0; --i)
        text += "--" + boundary(i) + "--\r\n";
    return text;
}

// Messages nested through message/rfc822 levels, or through both kinds in turn.
std::string nestedMessages(int levels, bool withMultiparts)
{
    std::string text = "Content-Type: text/plain\r\n\r\nleaf\r\n";
    for (int i = levels; i > 0; --i) {
        if (withMultiparts && i % 2 == 0) {
            std::string b = "m" + std::to_string(i) + "x";
            text = "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "\r\n" +
                   text + "\r\n--" + b + "--\r\n";
        } else {
            text = "Content-Type: message/rfc822\r\n\r\n" + text;
        }
    }
    return text;
}

int bodyDepth(const CMimeBody& body)
{
    int depth = 0;
    for (const CMimeBody* at = &body; !at->getParts().empty(); at = at->getParts().front())
        ++depth;
    return depth;
}

void runOnStack(size_t bytes, const std::function<void()>& work)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto* job = new std::function<void()>(work);
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      (*static_cast<std::function<void()>*>(p))();
                      return nullptr;
                  },
                  job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    delete job;
}

// The runtime's async threads have 128 KiB stacks. At the largest nesting setting the commands
// that parse messages, with the reply writer, take less than 96 KiB of it (the frames above the
// command need room too), in every build: loading takes no stack per level.
TEST_F(ScratchFolder, CommandsAtTheNestingCeilingFitAnAsyncStack)
{
    CMimeBody::setMaxNesting(envelope::kMaxNestingCeiling);
    const int levels = envelope::kMaxNestingCeiling + 10;
    const std::string shapes[] = {nestedMultipart(levels), nestedMessages(levels, false),
                                  nestedMessages(levels, true)};
    auto port = boost::make_shared<EnvelopePortErl>();
    for (const std::string& text : shapes) {
        write("letter", text);
        binary_buffer message(text.size());
        std::memcpy(message.data(), text.data(), text.size());
        int depth = -1;
        size_t replyBytes = 0;
        std::string subject = "unset";
        runOnStack(96 * 1024, [&] {
            boost::shared_ptr<CMimeBody> body = port->decodeMessage(message);
            depth = bodyDepth(*body);
            CIPCParams reply;
            addparam(reply, body);
            replyBytes = reply.byteCount();
            subject = port->getLetterInfo(path("letter")).subject;
        });
        EXPECT_GT(replyBytes, 0u);
        EXPECT_EQ(subject, "");
        if (&text == &shapes[0]) {
            EXPECT_EQ(depth, envelope::kMaxNestingCeiling);
        }
    }
    CMimeBody::setMaxNesting(int(CMimeBody::kDefaultMaxNesting));
}

}  // namespace
