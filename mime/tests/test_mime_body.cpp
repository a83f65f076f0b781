// Entities and messages: loading from memory and from mapped files, part records, storing,
// content access, limits against hostile nesting, letter summaries.
#include "Common/files/FileMapping.h"
#include "mime/entity/MimeBody.h"
#include "mime/entity/MimeLetterInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// load returns the number of bytes consumed; the "no header at all" case shows it returns -1 when
// the header never ends in a blank line.
int loadText(CMimeBody& body, const std::string& text)
{
    return body.load(text.data(), static_cast<int>(text.size()));
}

// getText copies the decoded content out, so a Base64 part comes back as its plain bytes.
std::string contentOf(const CMimeBody& body)
{
    std::string text;
    body.getText(text);
    return text;
}

// Two parts, the second Base64-encoded, and an epilogue after the close delimiter. Loading stops
// after "--XX--\r\n", so the epilogue is not consumed.
const std::string kMixed = "Content-Type: multipart/mixed; boundary=\"XX\"\r\n"
                           "\r\n"
                           "--XX\r\n"
                           "Content-Type: text/plain\r\n"
                           "\r\n"
                           "first\r\n"
                           "--XX\r\n"
                           "Content-Type: application/octet-stream\r\n"
                           "Content-Transfer-Encoding: base64\r\n"
                           "\r\n"
                           "aGVsbG8=\r\n"
                           "--XX--\r\n"
                           "epilogue\r\n";

TEST(MimeBodyLoad, SinglePartKeepsDecodedContent)
{
    std::string text = "Content-Type: text/plain\r\n\r\nhello";
    CMimeMessage message;
    // Content decoded and raw both measure 5 bytes for an unencoded part, and a NUL terminator
    // follows the content.
    EXPECT_EQ(loadText(message, text), static_cast<int>(text.size()));
    EXPECT_EQ(message.contentLength(), 5);
    EXPECT_EQ(message.rawLength(), 5);
    EXPECT_EQ(message.content()[5], 0);
    EXPECT_EQ(contentOf(message), "hello");
    EXPECT_TRUE(message.getParts().empty());
}

TEST(MimeBodyLoad, MultipartSplitsAtDelimitersAndStopsAtClose)
{
    CMimeMessage message;
    int consumed = loadText(message, kMixed);
    EXPECT_EQ(consumed, static_cast<int>(kMixed.size() - std::string("epilogue\r\n").size()));
    ASSERT_EQ(message.getParts().size(), 2u);
    // A multipart keeps no content of its own; its bytes live in its parts.
    EXPECT_EQ(message.content(), nullptr);
    EXPECT_EQ(contentOf(*message.getParts().front()), "first");
    auto data = message.getParts().back()->getBinaryData();
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->data()), data->size()), "hello");
    // rawLength counts the 8 undecoded bytes "aGVsbG8=" without the CR LF that belongs to the next
    // delimiter.
    EXPECT_EQ(message.getParts().back()->rawLength(), 8);
    const MessageInfo& info = *message.getMsgInfo();
    ASSERT_EQ(info.children.size(), 2u);
    // The first child begins just after the 6-byte delimiter line "--XX\r\n"; the -2 and +2
    // cancel, so the offset is headerLength + 6.
    EXPECT_EQ(info.children[0].offset, info.headerLength - 2 + 2 + 6);
    EXPECT_EQ(info.children[0].contentType, "text/plain");
}

TEST(MimeBodyLoad, PreambleKeepsTheCrlfThatOpensTheDelimiter)
{
    std::string text =
        "Content-Type: multipart/mixed; boundary=b\r\n\r\nabcde\r\n--b\r\n\r\nx\r\n--b--\r\n";
    CMimeMessage message;
    loadText(message, text);
    // The preamble "abcde\r\n" measures 7 bytes: the CR LF before the first delimiter is counted
    // in the preamble.
    EXPECT_EQ(message.contentLength(), 7);
    ASSERT_EQ(message.getParts().size(), 1u);
}

struct LoadCase {
    std::string name;
    std::string text;
    int parts;
    // Any other value is compared with load's return as it is, such as -1 for a header with no
    // end.
    int result;  // -2: the length of the text
};

class MultipartEdgeCases : public ::testing::TestWithParam<LoadCase> {};

TEST_P(MultipartEdgeCases, Loads)
{
    const LoadCase& c = GetParam();
    CMimeMessage message;
    int r = loadText(message, c.text);
    EXPECT_EQ(r, c.result == -2 ? static_cast<int>(c.text.size()) : c.result) << c.name;
    EXPECT_EQ(static_cast<int>(message.getParts().size()), c.parts) << c.name;
}

// Without a close delimiter, both parts are kept and everything is consumed. A part between two
// adjacent delimiters is dropped, leaving one. Without a boundary, or with bare LF line ends, no
// part is split off. Text with no blank line fails with -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultipartEdgeCases,
    ::testing::Values(
        LoadCase{"no close delimiter",
                 "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b\r\n\r\ny", 2,
                 -2},
        LoadCase{
            "empty part",
            "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n--b\r\n\r\nx\r\n--b--\r\n", 1,
            -2},
        LoadCase{"missing boundary", "Content-Type: multipart/mixed\r\n\r\n--b\r\n\r\nx\r\n", 0,
                 -2},
        LoadCase{"LF line ends", "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nx\n--b--\n",
                 0, -2},
        // Parts without header fields, or with a header and no content, are legal.
        LoadCase{"headerless part",
                 "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nline\r\n--b--\r\n", 1,
                 -2},
        LoadCase{"header-only part",
                 "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nX-A: 1\r\n--b--\r\n", 1,
                 -2},
        LoadCase{"no header at all", "Subject: x\r\nno blank line", 0, -1}));

TEST(MimeBodyLoad, AttachedMultipartIsStillSplit)
{
    std::string text =
        "Content-Type: multipart/mixed; boundary=b\r\nContent-Disposition: attachment\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\ninner\r\n--b--\r\n";
    CMimeMessage message;
    loadText(message, text);
    // The attachment disposition leaves the media type reported as MEDIA_UNKNOWN, yet the
    // multipart is split all the same.
    EXPECT_EQ(message.getMediaType(), CMimeHeader::MEDIA_UNKNOWN);
    ASSERT_EQ(message.getParts().size(), 1u);
    EXPECT_EQ(contentOf(*message.getParts().front()), "inner");
}

TEST(MimeBodyLoad, TransferEncodingWithBlanksAndCommentStillDecodes)
{
    CMimeMessage message;
    // The blank and the parenthesised comment after the encoding token do not stop Base64
    // decoding.
    loadText(message, "Content-Transfer-Encoding: base64 (packed)\r\n\r\naGVsbG8=");
    EXPECT_EQ(contentOf(message), "hello");
}

TEST(MimeBodyLoad, NestedMessageGivesItsPartRecords)
{
    std::string inner =
        "Content-Type: multipart/mixed; boundary=i\r\n\r\n--i\r\n\r\nx\r\n--i--\r\n";
    std::string text = "Content-Type: message/rfc822\r\n\r\n" + inner;
    CMimeMessage message;
    loadText(message, text);
    // A message/rfc822 body keeps the inner message as its content, and the part records still
    // describe the inner message's part. Its offset lies past the 32-byte outer header.
    EXPECT_EQ(contentOf(message), inner);
    ASSERT_EQ(message.getMsgInfo()->children.size(), 1u);
    EXPECT_GT(message.getMsgInfo()->children[0].offset, 30);
}

TEST(MimeBodyLoad, NestedMessagesCanBeKeptUnparsed)
{
    std::string inner =
        "Content-Type: multipart/mixed; boundary=i\r\n\r\n--i\r\n\r\nx\r\n--i--\r\n";
    std::string text = "Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\nContent-Type: "
                       "message/rfc822\r\n\r\n" +
                       inner + "\r\n--o--\r\n";
    CMimeMessage message;
    // This setting must be made before load. The attached message then stays as plain content with
    // no part records.
    message.setSkipNestedMessages(true);
    loadText(message, text);
    ASSERT_EQ(message.getParts().size(), 1u);
    CMimeBody* attached = message.getParts().front();
    EXPECT_EQ(contentOf(*attached), inner);
    EXPECT_TRUE(attached->getMsgInfo()->children.empty());  // one record without the setting
}

// Each level wraps the text below it with a boundary unique to that level ("b1z", "b2z", and so
// on), so inner delimiters never match an outer one. Depth 2 gives b1z around b2z around "x\r\n".
std::string nestedMultiparts(int depth)
{
    std::string text = "x\r\n";
    for (int i = depth; i > 0; --i) {
        std::string b = "b" + std::to_string(i) + "z";
        text = "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "\r\n" + text +
               "\r\n--" + b + "--\r\n";
    }
    return text;
}

// The depth is counted by following the first part down until a body has no parts.
int depthOf(const CMimeBody& body)
{
    int depth = 0;
    const CMimeBody* at = &body;
    while (!at->getParts().empty()) {
        at = at->getParts().front();
        ++depth;
    }
    return depth;
}

// The work runs on a thread with a 128 KiB stack, so recursion deeper than that stack crashes the
// test. The callable is copied to the heap and deleted by the thread, and pthread_join waits for
// it before the attribute is destroyed.
void onSmallStack(const std::function<void()>& work)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    auto* job = new std::function<void()>(work);
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      auto* f = static_cast<std::function<void()>*>(p);
                      (*f)();
                      delete f;
                      return nullptr;
                  },
                  job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(MimeBodyLimits, NestingCapHoldsOnA128KiBStack)
{
    // 500 levels lie well past the nesting cap. Loading, text search, clone and delete must all
    // finish on the small stack, and the parsed depth must equal maxNesting.
    std::string deep = nestedMultiparts(500);
    int depth = -1;
    int result = 0;
    onSmallStack([&] {
        CMimeMessage message;
        result = loadText(message, deep);
        depth = depthOf(message);
        std::list<MailBodyPartInfo> texts;
        findText(&message, texts);
        CMimeBody* copy = message.clone(nullptr);
        delete copy;
    });
    EXPECT_GT(result, 0);
    EXPECT_EQ(depth, CMimeBody::maxNesting());
}

std::string nestedMessages(int depth, bool withMultiparts)
{
    // Levels alternate: odd levels, or all of them when withMultiparts is false, become
    // message/rfc822 wrappers, and even levels become multiparts with boundary "m" plus the level.
    std::string text = "Content-Type: text/plain\r\n\r\nleaf\r\n";
    for (int i = depth; i > 0; --i) {
        if (!withMultiparts || i % 2 == 1) {
            text = "Content-Type: message/rfc822\r\n\r\n" + text;
            continue;
        }
        std::string b = "m" + std::to_string(i);
        text = "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "\r\n" + text +
               "\r\n--" + b + "--\r\n";
    }
    return text;
}

// The drivers' nesting ceiling (100 levels) on the 128 KiB stack of the runtime's async
// threads, in every build (sanitizer frames are several times larger): loading takes no stack
// per level, and every walk of the loaded tree that a request makes fits.
TEST(MimeBodyLimits, EveryWalkFitsA128KiBStackAtTheCeiling)
{
    const int ceiling = 100;
    const int saved = CMimeBody::maxNesting();
    // The cap is global, so the old value is saved here and restored at the end.
    CMimeBody::setMaxNesting(ceiling);
    const std::string shapes[] = {nestedMultiparts(ceiling + 20),
                                  nestedMessages(ceiling + 20, false),
                                  nestedMessages(ceiling + 20, true)};
    for (const std::string& text : shapes) {
        for (unsigned mode : {unsigned(CMimeBody::LoadDecoded), unsigned(CMimeBody::LoadWindow)}) {
            int result = 0;
            int depth = -1;
            onSmallStack([&] {
                // The region wraps the string's bytes in memory with no file behind them.
                Utils::Files::MappedRegionMemory region(const_cast<char*>(text.data()),
                                                        text.size());
                std::unique_ptr<CMimeMessage> message(new CMimeMessage);
                result = message->load(region, mode);
                depth = depthOf(*message);
                std::list<MailBodyPartInfo> texts;
                findText(message.get(), texts);
                std::string stored;
                message->store(stored);
                message->getCharset();
                CMimeBody::CBodyList leaves;
                message->getBodyPartList(leaves);
                // buildMsgInfo is called only for window loads.
                if (mode == CMimeBody::LoadWindow)
                    message->buildMsgInfo();
                delete message->clone(nullptr);
            });
            EXPECT_GT(result, 0);
            // The exact depth is checked only for the pure multipart shape.
            if (&text == &shapes[0]) {
                EXPECT_EQ(depth, ceiling);
            }
        }
    }
    CMimeBody::setMaxNesting(saved);
}

TEST(MimeBodyLimits, ParentRecordsHoldPartsWithoutTheirSubtrees)
{
    CMimeMessage message;
    // The top record has one child with no grandchildren. That child's own record holds its single
    // part, so each record lists one level.
    loadText(message, nestedMultiparts(3));
    const MessageInfo& top = *message.getMsgInfo();
    ASSERT_EQ(top.children.size(), 1u);
    EXPECT_TRUE(top.children[0].children.empty());
    const CMimeBody* child = message.getParts().front();
    EXPECT_EQ(const_cast<CMimeBody*>(child)->getMsgInfo()->children.size(), 1u);
}

TEST(MimeBodyLimits, PartCountCapLeavesTheRestInTheLastPart)
{
    std::string text = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 0; i < 30; ++i)
        text += "--b\r\n\r\npart" + std::to_string(i) + "\r\n";
    text += "--b--\r\n";
    int saved = CMimeBody::maxParts();
    // With a cap of 10 parts, parts 10 to 29 all land in the last part, so its text contains
    // "part29". The cap is restored before any assertion can return.
    CMimeBody::setMaxParts(10);
    CMimeMessage message;
    loadText(message, text);
    CMimeBody::setMaxParts(saved);
    ASSERT_EQ(message.getParts().size(), 10u);
    EXPECT_NE(contentOf(*message.getParts().back()).find("part29"), std::string::npos);
}

TEST(MimeBodyStore, CanonicalMessageRoundTrips)
{
    std::string text = "Subject: hi\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"XX\"\r\n\r\n"
                       "--XX\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--XX\r\nContent-Type: "
                       "text/html\r\n\r\n<b>x</b>\r\n--XX--\r\n";
    CMimeMessage message;
    ASSERT_EQ(loadText(message, text), static_cast<int>(text.size()));
    std::string out;
    message.store(out);
    // A canonical message is stored back byte for byte. getLength still reports 2 bytes more than
    // the text.
    EXPECT_EQ(out, text);
    EXPECT_EQ(message.getLength(), static_cast<int>(text.size()) + 2);
}

TEST(MimeBodyStore, ExactBufferIsNeverOverrun)
{
    CMimeMessage message;
    loadText(message, kMixed);
    int length = message.getLength();
    // The buffer gets 8 guard bytes of '#' beyond the exact length store is given, and all 8 must
    // remain untouched.
    std::vector<char> buffer(static_cast<size_t>(length) + 8, '#');
    int written = message.store(buffer.data(), length);
    EXPECT_GT(written, 0);
    EXPECT_LE(written, length);
    for (size_t i = static_cast<size_t>(length); i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], '#');
}

TEST(MimeBodyStore, EmptyBoundaryWithPartsFails)
{
    CMimeBody body;
    body.setContentType("multipart/mixed", nullptr);
    body.createPart("text")->setText("x", 1);
    char buffer[256];
    // A multipart with a part but no boundary cannot be written, so store returns -1.
    EXPECT_EQ(body.store(buffer, sizeof buffer), -1);
}

std::string writeTemp(const std::string& text)
{
    // mkstemp replaces the six X's with a unique suffix and opens the file. The caller removes it.
    char name[] = "/tmp/mimebodyXXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return name;
}

TEST(MimeBodyMapped, WindowsDecodeOnDemandAndStoreExReproducesBytes)
{
    std::string path = writeTemp(kMixed);
    Utils::Files::MappedRegion region = Utils::Files::regionFromFile(path);
    ASSERT_TRUE(region.isValid());
    CMimeMessage windowed;
    // Mode 1 loads windows: a part's content stays null until getText or getData decodes it on
    // demand. Mode 2 decodes during load.
    EXPECT_GT(windowed.load(region, 1), 0);
    ASSERT_EQ(windowed.getParts().size(), 2u);
    CMimeBody* text = windowed.getParts().front();
    EXPECT_EQ(text->content(), nullptr);
    EXPECT_EQ(contentOf(*text), "first");
    auto data = windowed.getParts().back()->getData();
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->buffer()), data->size()), "hello");

    CMimeMessage decoded;
    EXPECT_GT(decoded.load(region, 2), 0);
    EXPECT_EQ(contentOf(*decoded.getParts().front()), "first");

    std::string out;
    // storeEx writes the encoded bytes as they were ("aGVsbG8=\r\n"), and buildMsgInfo lays the
    // message out to the same length.
    windowed.storeEx(out);
    EXPECT_NE(out.find("aGVsbG8=\r\n"), std::string::npos);
    long long laidOut = windowed.buildMsgInfo();
    EXPECT_EQ(laidOut, static_cast<long long>(out.size()));
    std::remove(path.c_str());
}

// Large content lives in anonymous memory: no mapping of this process is backed by a file.
bool anyFileBackedScratch()
{
    // A mapping whose backing file was unlinked shows "(deleted)" in /proc/self/maps. Any line
    // with it, or with "scratch", counts as file-backed.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("(deleted)") != std::string::npos ||
            line.find("scratch") != std::string::npos)
            return true;
    return false;
}

TEST(MimeBodyContent, LargeScratchBuffersLeaveNoFiles)
{
    // 500000 bytes go through both setText and a loaded part, and neither may leave a file-backed
    // mapping.
    std::string big(500000, 'a');
    CMimeBody body;
    ASSERT_EQ(body.setText(big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
    EXPECT_EQ(contentOf(body).size(), big.size());
    EXPECT_FALSE(anyFileBackedScratch());
    CMimeMessage loaded;
    ASSERT_GT(loadText(loaded, "Content-Type: application/octet-stream\r\n\r\n" + big), 0);
    EXPECT_EQ(loaded.contentLength(), static_cast<int>(big.size()));
    EXPECT_FALSE(anyFileBackedScratch());
}

TEST(MimeBodyContent, SetMessageAndReadFromFile)
{
    CMimeMessage inner;
    loadText(inner, "Subject: x\r\n\r\nbody");
    CMimeBody holder;
    // setMessage returns 1 and sets the content type to message/rfc822.
    EXPECT_EQ(holder.setMessage(&inner), 1);
    EXPECT_STREQ(holder.getContentType(), "message/rfc822");
    std::string path = writeTemp("file bytes");
    CMimeBody fromFile;
    EXPECT_EQ(fromFile.readFromFile(path.c_str()), 1);
    EXPECT_EQ(contentOf(fromFile), "file bytes");
    // The name is the file's path without its "/tmp/" prefix, 5 bytes long.
    EXPECT_EQ(fromFile.getName(), path.substr(5));
    std::remove(path.c_str());
    // A path that cannot be opened returns 0.
    EXPECT_EQ(fromFile.readFromFile("/nonexistent/x"), 0);
}

// Files are read, not mapped: regular files only (a FIFO answers at once instead of blocking),
// and procfs files, which report a size of 0, to their end.
TEST(MimeBodyContent, ReadFromFileTakesRegularFilesToTheirEnd)
{
    CMimeBody proc;
    // This procfs file reports size 0, yet its whole contents are read.
    EXPECT_EQ(proc.readFromFile("/proc/sys/kernel/ostype"), 1);
    EXPECT_EQ(contentOf(proc), "Linux\n");
    std::string fifo = "/tmp/mime-fifo-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CMimeBody none;
    // The FIFO is refused at once with 0 rather than blocking on a read.
    EXPECT_EQ(none.readFromFile(fifo.c_str()), 0);
    std::remove(fifo.c_str());
}

TEST(MimeMessageDate, WritesTheDateField)
{
    // TZ is set to UTC and applied with tzset so the field shows a +0000 offset. The expected text
    // has a weekday name, a day without a leading zero, zero-padded time fields and no trailing
    // text.
    setenv("TZ", "UTC", 1);
    tzset();
    CMimeMessage message;
    message.setDate(2020, 1, 5, 10, 7, 3);
    EXPECT_EQ(message.getFieldValueStr("Date"), "Sun, 5 Jan 2020 10:07:03 +0000");
}

struct TextCase {
    std::string name;
    std::string message;
    std::vector<std::pair<std::string, std::string>> expected;  // (format, body)
};

class FindTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(FindTextTable, PicksDisplayableTexts)
{
    CMimeMessage message;
    // Each entry found gives a (body_format, body) pair, compared in order.
    loadText(message, GetParam().message);
    std::list<MailBodyPartInfo> found;
    findText(&message, found);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& r : found)
        got.emplace_back(r.body_format, r.body);
    EXPECT_EQ(got, GetParam().expected) << GetParam().name;
}

std::string multipart(const std::string& subtype, const std::vector<std::string>& parts)
{
    // The boundary is "=" plus the subtype, quoted, so "mixed" gives delimiters "--=mixed" and
    // nested helpers never share a boundary.
    std::string text =
        "Content-Type: multipart/" + subtype + "; boundary=\"=" + subtype + "\"\r\n\r\n";
    for (const auto& p : parts)
        text += "--=" + subtype + "\r\n" + p + "\r\n";
    return text + "--=" + subtype + "--\r\n";
}

const std::string kPlain = "Content-Type: text/plain\r\n\r\nplain";
const std::string kHtml = "Content-Type: text/html\r\n\r\n<p>html</p>";

// Latin-1 text is converted to UTF-8, while text with no charset keeps its bytes. An alternative
// yields its HTML in either order, even from inside a related part, and plain text only when no
// HTML exists. Mixed gives every text part and skips the image. Calendar alone and an attached
// rfc822 message give nothing.
INSTANTIATE_TEST_SUITE_P(
    Letters, FindTextTable,
    ::testing::Values(
        TextCase{"latin1",
                 "Content-Type: text/plain; charset=iso-8859-1\r\n\r\ncaf\xE9",
                 {{"plain", "caf\xC3\xA9"}}},
        TextCase{"no charset keeps bytes",
                 "Content-Type: text/plain\r\n\r\ncaf\xE9",
                 {{"plain", "caf\xE9"}}},
        TextCase{
            "alt plain html", multipart("alternative", {kPlain, kHtml}), {{"html", "<p>html</p>"}}},
        TextCase{
            "alt html plain", multipart("alternative", {kHtml, kPlain}), {{"html", "<p>html</p>"}}},
        TextCase{"alt plain only", multipart("alternative", {kPlain}), {{"plain", "plain"}}},
        TextCase{"alt with related",
                 multipart("alternative",
                           {kPlain,
                            multipart("related", {kHtml, "Content-Type: image/png\r\n\r\nPNG"})}),
                 {{"html", "<p>html</p>"}}},
        TextCase{"mixed",
                 multipart("mixed", {kPlain, "Content-Type: image/png\r\n\r\nPNG", kPlain}),
                 {{"plain", "plain"}, {"plain", "plain"}}},
        TextCase{"calendar alone", "Content-Type: text/calendar\r\n\r\nBEGIN", {}},
        TextCase{"rfc822", "Content-Type: message/rfc822\r\n\r\n" + kPlain, {}}));

// With a bound, texts are taken until those taken hold that many bytes: the one that reaches
// it is kept whole, later ones are neither taken nor converted.
TEST(FindTextBound, TakesNoMoreOnceTheBoundIsReached)
{
    // Sizes are counted after conversion: the first text is 5 bytes in UTF-8. Then 5 + 3 = 8, 8 +
    // 5 = 13, and 13 + 11 = 24. So bound 5 stops after the first text, 6 takes "two" as well, 11
    // takes "three", and 14 takes all four.
    const std::string latin1 = "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n";
    CMimeMessage message;
    loadText(message, multipart("mixed", {latin1 + "caf\xE9", latin1 + "two", latin1 + "three",
                                          multipart("alternative", {kPlain, kHtml})}));
    auto bodies = [&message](size_t most) {
        std::list<MailBodyPartInfo> found;
        findText(&message, found, most);
        std::vector<std::string> out;
        for (const auto& r : found)
            out.push_back(r.body);
        return out;
    };
    const std::vector<std::string> all = {"caf\xC3\xA9", "two", "three", "<p>html</p>"};
    EXPECT_EQ(bodies(SIZE_MAX), all);
    EXPECT_EQ(bodies(0), std::vector<std::string>{});
    EXPECT_EQ(bodies(1), std::vector<std::string>{"caf\xC3\xA9"});
    EXPECT_EQ(bodies(5), std::vector<std::string>{"caf\xC3\xA9"});
    EXPECT_EQ(bodies(6), (std::vector<std::string>{"caf\xC3\xA9", "two"}));
    EXPECT_EQ(bodies(11), (std::vector<std::string>{"caf\xC3\xA9", "two", "three"}));
    EXPECT_EQ(bodies(14), all);
}

TEST(SafeMailString, NamesCannotBreakTheirQuotes)
{
    // A quote escaped inside the display name comes out as a single quote, so it cannot close the
    // name's quotes. The escaped backslash pair is kept. Group members gain angle brackets and
    // quoted names, and groups keep their names and members.
    rfc5322::MailBox box("\"A \\\"B\\\\\" <a@x.org>");
    EXPECT_EQ(safeMailString(box), "\"A 'B\\\\\"<a@x.org>");
    rfc5322::MailGroup group;
    group = std::string("A <a@x.org>, b@y.org");
    EXPECT_EQ(safeMailString(group), "\"A\" <a@x.org>, <b@y.org>");
    rfc5322::MailGroups groups;
    groups = std::string("g1: a@x.org, b@x.org;, g2: c@y.org;");
    EXPECT_EQ(safeMailString(groups), "g1: <a@x.org>, <b@x.org>; g2: <c@y.org>");
}

}  // namespace
