// "object_to_text" and "file_to_text" on the command object: the routes by media type, whole
// messages with and without their attachments, nesting, and the processor route through a fake
// processor and fake storages registered in process.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <string>
#include <vector>

#include "drivers/plaintext/ExternalObjectConverter.h"
#include "drivers/plaintext/PlaintextInterface.h"
#include "drivers/plaintext/tests/plaintext_test_util.h"
#include "mime/MimeUtils.h"
#include "mime/entity/MimeBody.h"

namespace {

using plaintext_test::bytes;
using plaintext_test::commands;
using plaintext_test::failure;

// ---- The fakes: storages that keep bytes and a file path, processors by name ----

bool g_storagesMissing = false;

// Keeps whatever setData was given and the FilePath property. Any other property is ignored.
class FakeStorage : public IDataStorage {
public:
    void release() override { delete this; }
    unsigned int kind() const override { return MainObjectStorage; }
    void setData(const unsigned char* data, unsigned long long size) override
    {
        m_bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    }
    const unsigned char* data() const override
    {
        // Points into m_bytes, so the pointer is valid only until the next setData or clear.
        return reinterpret_cast<const unsigned char*>(m_bytes.data());
    }
    unsigned long long size() const override { return m_bytes.size(); }
    void clear() override { m_bytes.clear(); }
    void setProperty(const char* name, const char* value) override
    {
        // Only FilePath is kept. A file input is recognised by its path being set, not by its
        // bytes.
        if (std::string(name) == "FilePath")
            m_filePath = value;
    }

    std::string m_bytes;
    std::string m_filePath;
};

// "APPLICATION/FAKE" answers the input upper-cased (or "file:" and the path of a file input);
// "APPLICATION/EMPTY" answers nothing; "APPLICATION/FAILING" fails.
class FakeProcessor : public IProcessor {
public:
    // The name is the one the factory passes at creation. convert compares it with the upper-case
    // registered names.
    explicit FakeProcessor(std::string name) : m_name(std::move(name)) {}
    void release() override { delete this; }
    unsigned int kind() const override { return MainObjectProcessor; }
    int convert(IDataStorage* input, IDataStorage* output, unsigned int flags) override
    {
        // Any flags other than 1 fail with 3, and so does the failing processor.
        if (flags != 1 || m_name == "APPLICATION/FAILING")
            return 3;
        // Returns success without calling setData, so the output stays as it was created.
        if (m_name == "APPLICATION/EMPTY")
            return 0;
        // Assumes the input was made by createFake.
        FakeStorage* in = dynamic_cast<FakeStorage*>(input);
        // A file input answers "file:" followed by its path, so the test can see that fileToText
        // used the FilePath property and not the bytes.
        std::string text =
            in->m_filePath.empty() ? mime::asciiToUpper(in->m_bytes) : "file:" + in->m_filePath;
        output->setData(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        return 0;
    }

private:
    std::string m_name;
};

// A processor for the processor kind. Otherwise a storage, unless g_storagesMissing is set; then
// null stands for a storage that could not be allocated.
IMainObject* createFake(const char* name, unsigned int kind)
{
    if (kind == MainObjectProcessor)
        return new FakeProcessor(name);
    return g_storagesMissing ? nullptr : new FakeStorage;
}

void registerFakes()
{
    // The static flag makes every call after the first a no-op, so each test can call this in any
    // order.
    static bool done = false;
    if (done)
        return;
    done = true;
    // All six records share one LibHandle, and all of them create through createFake.
    DLPProcessorFactory::EnumContext context{DLPProcessorFactory::instance(),
                                             boost::make_shared<LibHandle>(), createFake};
    // Upper-case names, which the registry compares with the trimmed and upper-cased query.
    for (const char* name : {"APPLICATION/FAKE", "APPLICATION/EMPTY", "APPLICATION/FAILING"})
        DLPProcessorFactory::enumCallback(&context, name, MainObjectProcessor);
    // Storages under these three names, which the processor route is expected to ask for.
    for (const char* name : {"MEMORYREF", "MEMORY", "FILE"})
        DLPProcessorFactory::enumCallback(&context, name, MainObjectStorage);
}

// ---- Helpers ----

// The reply body as text: "notfound", "ok", or "ok:" followed by the value.
std::string answer(const IPCResponse<std::string>& response)
{
    // No value, so only the status is shown, as in "notfound" or a bare "ok".
    if (!response.m_value.IsPresent())
        return response.m_status.as_str();
    // A present but empty value still gets the colon, giving "ok:".
    return response.m_status.as_str() + ":" + static_cast<const std::string&>(response.m_value);
}

std::string object(bool withAttachments, const std::string& data, const std::string& contentType,
                   const std::string& charset = "", const std::string& fallback = "")
{
    // Runs objectToText on the shared command object, with the data turned into bytes.
    return answer(
        commands()->objectToText(withAttachments, bytes(data), contentType, charset, fallback));
}

std::string part(const std::string& header, const std::string& body)
{
    // A body part under boundary "b": its header, a blank line, then its body.
    return "--b\r\n" + header + "\r\n\r\n" + body + "\r\n";
}

std::string multipart(const std::string& parts)
{
    // A whole message with boundary "b", closed by the final delimiter.
    return "From: a@example.com\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n" + parts +
           "--b--\r\n";
}

const std::string kJson = "{\"a\": 1}";

// ---- Routes by media type ----

TEST(ObjectToText, RoutesByMediaType)
{
    // An empty text body answers notfound.
    EXPECT_EQ(object(true, "", "text/plain"), "notfound");
    // Parameters are ignored and the media type is matched in any case. The HTML is decoded.
    EXPECT_EQ(object(false, "a &amp; <b>b</b>", "Text/HTML; charset=koi8-r"), "ok:a &b");
    // "\r\n" comes from the <p>.
    EXPECT_EQ(object(false, "<p>x", "application/xhtml+xml", "utf-8"), "ok:\r\nx");
    EXPECT_EQ(object(false, "{\\rtf1 word}", "text/rtf"), "ok:word");
    // CSV passes unchanged, markup included.
    EXPECT_EQ(object(false, "a,b\r\n<b>", "text/csv"), "ok:a,b\r\n<b>");
    // XML and PDF have no route, with or without attachments.
    EXPECT_EQ(object(false, "<a/>", "application/xml"), "notfound");
    EXPECT_EQ(object(false, "%PDF", "application/pdf"), "notfound");
    EXPECT_EQ(object(true, "%PDF", "application/pdf"), "notfound");
}

TEST(ObjectToText, ContentTypeParametersAreIgnored)
{
    // The document's declaration decides, not the content type's charset parameter.
    const std::string page = "<meta charset=\"windows-1251\"><p>\xCF\xF0\xE8";
    // "\r\n" again comes from the <p>.
    EXPECT_EQ(object(false, page, "text/html; charset=koi8-r"), "ok:\r\nПри");
}

TEST(ObjectToText, FailuresOfTheConvertersEndTheRequest)
{
    // failure reports the status and the message of the error that ended the request. An RTF body
    // without a code page gives a converting error.
    auto got =
        failure([] { commands()->objectToText(false, bytes("no code page"), "text/rtf", "", ""); });
    EXPECT_EQ(got, std::make_pair(std::string("converting_error"),
                                  std::string("Encoding convertion error")));
}

// ---- Messages ----

TEST(ObjectToText, MessageTextsAndAttachments)
{
    // The message's text, a named JSON attachment, a named PNG, and an octet-stream part with no
    // name. Only the text and the JSON produce words.
    const std::string letter =
        multipart(part("Content-Type: text/plain", "plain text") +
                  part("Content-Type: application/json; name=\"a.json\"", kJson) +
                  part("Content-Type: image/png; name=\"i.png\"", "PNG") +
                  part("Content-Type: application/octet-stream", "not an attachment"));
    EXPECT_EQ(object(false, letter, "message/rfc822"), "ok:plain text");
    // The message type is matched in any case. The attachments' text follows the message's text
    // after "\r\n".
    EXPECT_EQ(object(true, letter, "Message/RFC822"), "ok:plain text\r\n" + kJson);
    // "\r\n" stands before the attachments' text even when there is none.
    const std::string textOnly = multipart(part("Content-Type: text/plain", "only"));
    EXPECT_EQ(object(true, textOnly, "message/rfc822"), "ok:only\r\n");
    // Several texts are joined by "\r\n".
    const std::string twoTexts = multipart(part("Content-Type: text/plain", "one") +
                                           part("Content-Type: text/html", "<b>two</b>"));
    // An HTML part in the message's text comes out as written, not converted.
    EXPECT_EQ(object(false, twoTexts, "message/rfc822"), "ok:one\r\n<b>two</b>");
}

TEST(ObjectToText, MessageWithoutTextAnswersBareOk)
{
    const std::string noText =
        multipart(part("Content-Type: application/json; name=\"a.json\"", kJson));
    // With no text part the reply has no value, so it is a bare "ok" whether or not attachments
    // are asked for.
    EXPECT_EQ(object(false, noText, "message/rfc822"), "ok");
    EXPECT_EQ(object(true, noText, "message/rfc822"), "ok");
    // A body with no header end is not read as a message.
    EXPECT_EQ(object(true, "no header end", "message/rfc822"), "notfound");
}

// A chain of attached messages, each the only attachment of the one above, with a JSON part at
// the bottom; the top holds a text part.
std::string attachedChain(int messages)
{
    // The JSON part is wrapped in `messages` message/rfc822 headers, then attached beside the
    // top's text part.
    std::string inner = "Content-Type: application/json; name=\"deep.json\"\r\n\r\n" + kJson;
    for (int i = 0; i < messages; ++i)
        inner = "Content-Type: message/rfc822; name=\"m.eml\"\r\n\r\n" + inner;
    return multipart(part("Content-Type: text/plain", "top") +
                     part("Content-Type: message/rfc822; name=\"m.eml\"", inner));
}

TEST(ObjectToText, AttachedMessagesAreReloadedWithinTheNestingLimit)
{
    // top (level 0) -> attached message (1) -> re-loaded messages (2, 3) -> JSON (4)
    EXPECT_EQ(object(true, attachedChain(2), "message/rfc822"), "ok:top\r\n" + kJson);
    const int saved = CMimeBody::maxNesting();
    // A limit of 3 stops the walk before the JSON at level 4; a limit of 4 reaches it.
    CMimeBody::setMaxNesting(3);
    EXPECT_EQ(object(true, attachedChain(2), "message/rfc822"), "ok:top\r\n");
    CMimeBody::setMaxNesting(4);
    EXPECT_EQ(object(true, attachedChain(2), "message/rfc822"), "ok:top\r\n" + kJson);
    // The limit is set through a static call and is shared by the whole process, so it is put back
    // for the later tests.
    CMimeBody::setMaxNesting(saved);
    // Far deeper than the limit: the walk stops there, without recursion.
    EXPECT_EQ(object(true, attachedChain(300), "message/rfc822"), "ok:top\r\n");
}

std::string json(const std::string& text)
{
    // The body is the part's own name, so the output shows the order in which parts were reached.
    return "Content-Type: application/json; name=\"" + text + ".json\"\r\n\r\n" + text;
}

std::string mixed(const std::string& boundary, const std::vector<std::string>& parts)
{
    // A multipart with the given boundary and one delimiter before each part.
    std::string body = "Content-Type: multipart/mixed; boundary=" + boundary + "\r\n\r\n";
    for (const std::string& part : parts)
        body += "--" + boundary + "\r\n" + part + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

std::string attached(const std::string& message)
{
    // Wraps the given message as a message/rfc822 part.
    return "Content-Type: message/rfc822; name=\"m.eml\"\r\n\r\n" + message;
}

// A re-loaded message is let go before the message attached to it is walked; the parts of it
// still waiting (a multipart with an attached message inside, a later part) keep their turn.
TEST(ObjectToText, AttachmentsKeepDocumentOrderWhenTheirMessageIsLetGo)
{
    // Depth-first in document order: j2 inside the first attached message, then j1a, j3 inside the
    // inner multipart, j1b, then j1c, and finally j0 in the outer message.
    const std::string inner =
        mixed("m1", {attached(mixed("m2", {json("j2")})),
                     mixed("s1", {json("j1a"), attached(json("j3")), json("j1b")}), json("j1c")});
    const std::string letter = multipart(part("Content-Type: text/plain", "top") + "--b\r\n" +
                                         attached(inner) + "\r\n--b\r\n" + json("j0") + "\r\n");
    EXPECT_EQ(object(true, letter, "message/rfc822"),
              "ok:top\r\nj2\r\nj1a\r\nj3\r\nj1b\r\nj1c\r\nj0");
}

// A JSON attachment at the bottom of `levels` nested multiparts, beside a text part.
std::string nestedMultipart(int levels)
{
    // `levels` multiparts around one JSON part.
    std::string nested = "Content-Type: application/json; name=\"deep.json\"\r\n\r\n" + kJson;
    for (int i = 0; i < levels; ++i) {
        // For example, "n1x" is not the start of "n10x", whereas "n1" would be the start of "n10".
        const std::string boundary = "n" + std::to_string(i) + "x";  // no boundary begins another
        nested = "Content-Type: multipart/mixed; boundary=" + boundary + "\r\n\r\n--" + boundary +
                 "\r\n" + nested + "\r\n--" + boundary + "--\r\n";
    }
    return multipart(part("Content-Type: text/plain", "top") + "--b\r\n" + nested + "\r\n");
}

TEST(ObjectToText, DeepMultipartStopsAtTheLimit)
{
    // Ten levels are within the limit. Two thousand are past it, so only the text is left.
    EXPECT_EQ(object(true, nestedMultipart(10), "message/rfc822"), "ok:top\r\n" + kJson);
    EXPECT_EQ(object(true, nestedMultipart(2000), "message/rfc822"), "ok:top\r\n");
}

TEST(ObjectToText, AttachmentsThroughTheHtmlAndRtfConverters)
{
    // Appended to a part's header, this marks the part as an attachment.
    const std::string attachment = "\r\nContent-Disposition: attachment; filename=\"f\"";
    // Expected: the texts "t" and "<b>inline</b>", then "\r\n", then the attachments joined by
    // "\r\n". The HTML attachment begins with its own "\r\n" from the <p>, so a blank line
    // appears.
    const std::string letter =
        multipart(part("Content-Type: text/plain", "t") +
                  part("Content-Type: text/html" + attachment, "<p>page &amp; more") +
                  part("Content-Type: text/rtf" + attachment, "{\\rtf1 rich}") +
                  part("Content-Type: text/csv" + attachment, "a,b") +
                  part("Content-Type: text/html; name=\"inline.html\"", "<b>inline</b>"));
    // A text part with a name is one of the message's texts (as it stands), not an attachment.
    EXPECT_EQ(object(true, letter, "message/rfc822"),
              "ok:t\r\n<b>inline</b>\r\n\r\npage &more\r\nrich\r\na,b");
}

// ---- The processor route ----

TEST(ProcessorRoute, ConvertsThroughARegisteredProcessor)
{
    registerFakes();
    // The parameter is ignored, and needComplete trims the name it is given.
    EXPECT_TRUE(commands()->canConvertToText("application/fake; x=1"));
    EXPECT_EQ(commands()->needComplete(" application/fake ").as_str(), "complete");
    // With attachments the input goes through the fake and comes back upper-cased.
    EXPECT_EQ(object(true, "abc", "Application/Fake"), "ok:ABC");
    // Without attachments the processor route is not tried.
    EXPECT_EQ(object(false, "abc", "application/fake"), "notfound");
    // The empty processor writes nothing, so the value is present but empty.
    EXPECT_EQ(object(true, "abc", "application/empty"), "ok:");
    // fileToText hands the path over as the FilePath property, and the fake answers with it.
    EXPECT_EQ(answer(commands()->fileToText("/some/path", " application/fake")),
              "ok:file:/some/path");
    EXPECT_EQ(answer(commands()->fileToText("/some/path", "application/pdf")), "notfound");
}

TEST(ProcessorRoute, FailuresAreErrorsOfTheRequest)
{
    registerFakes();
    // Both failures of the processor and storages that cannot be made are request errors, with
    // these statuses and messages.
    const auto cantConvert =
        std::make_pair(std::string("error"), std::string("Can't convert to text"));
    const auto noStorage =
        std::make_pair(std::string("error"), std::string("Can't allocate Storage(s)"));
    EXPECT_EQ(failure([] {
                  commands()->objectToText(true, bytes("abc"), "application/failing", "", "");
              }),
              cantConvert);
    EXPECT_EQ(failure([] { commands()->fileToText("/p", "application/failing"); }), cantConvert);
    // A global flag read by createFake. It is cleared at the end so that the later tests get
    // storages again.
    g_storagesMissing = true;
    EXPECT_EQ(
        failure([] { commands()->objectToText(true, bytes("abc"), "application/fake", "", ""); }),
        noStorage);
    EXPECT_EQ(failure([] { commands()->fileToText("/p", "application/fake"); }), noStorage);
    g_storagesMissing = false;
}

TEST(ProcessorRoute, AttachmentsUseItQuietly)
{
    registerFakes();
    // The fake attachment, then one whose processor fails.
    const std::string letter =
        multipart(part("Content-Type: text/plain", "t") +
                  part("Content-Type: application/fake; name=\"f\"", "abc") +
                  part("Content-Type: application/failing; name=\"g\"", "xyz"));
    // Inside a message, the failing processor adds nothing and raises no error.
    EXPECT_EQ(object(true, letter, "message/rfc822"), "ok:t\r\nABC");
    g_storagesMissing = true;
    // Without storages the fake attachment adds nothing either, but the "\r\n" before the
    // attachments remains.
    EXPECT_EQ(object(true, letter, "message/rfc822"), "ok:t\r\n");
    g_storagesMissing = false;
    const unsigned char data[] = {'q'};
    // objToText returns the text alone: empty without attachments, "Q" with them, and empty for
    // zero bytes.
    EXPECT_EQ(commands()->objToText(false, data, 1, "application/fake", ""), "");
    EXPECT_EQ(commands()->objToText(true, data, 1, "application/fake", ""), "Q");
    EXPECT_EQ(commands()->objToText(true, data, 0, "application/fake", ""), "");
}

}  // namespace
