// Every message of the Python email test data loaded by CMimeMessage, its part tree beside the
// one GMime's parser builds from the same bytes: nesting, media types and the decoded bytes of
// every leaf. A message/rfc822 entity keeps its decoded content here; its tree is what loading
// that content as a message gives, which is what GMime's message part holds.
//
// Every file loads as it is stored (lines ending in a lone LF) and in CR LF form. The trees are
// compared in CR LF form, loaded from memory and, as stored letter files, from their mapping in
// window mode (leaves decoded from the file when read), and only in that form: our delimiters are
// recognised after CR LF alone, so a multipart whose lines end in a lone LF stays one entity with
// its whole text as content.
//
// Known differences, each allowed only for the message and part listed in kExpected:
//  - digest: a part without Content-Type inside multipart/digest. RFC 2046 makes it
//    message/rfc822; we read every entity without Content-Type as text/plain.
//  - adjacent: a delimiter line right after another ("--B" CR LF "--B"). The CR LF that opens a
//    delimiter is the line end before it, and the first line has already taken it, so the
//    second line is no delimiter to us: it becomes a part of its own holding that line as a
//    field without a name and no content, or joins the next part's header the same way.
//    GMime skips such lines.
//  - notype: "text; charset=us-ascii". GMime reads a type without subtype as
//    application/octet-stream; we keep main type text with an empty subtype.
//  - sameboundary: a nested multipart reusing its parent's boundary (RFC 2046 forbids it). We
//    split the enclosing level first, so the nested multipart ends at the next delimiter line
//    and has no parts of its own, and the lines after its close-delimiter are the parent's
//    epilogue. GMime gives the delimiters to the innermost multipart.
//  - outerdelimiter: a delimiter line of an enclosing multipart inside the text of a part (RFC
//    2046 forbids it too). The enclosing level is split first, so it ends the part there; GMime
//    reads the text to the inner delimiter.
//  - noheader: msg_19 starts with body text. We read the lines up to the first blank line as
//    fields without names; GMime finds no header and builds no message.
//  - noblankline: msg_35 has no blank line at all. A message's header block must end in one
//    (only a part inside a multipart may run its header to its end), so the load fails.
#include "Common/files/FileMapping.h"
#include "mime/entity/MimeBody.h"
#include "mime/tests/gmime_peer.h"
#include "mime/tests/peer_corpus.h"
#include "mime/tests/peer_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using mime_peer::PartNode;

std::string ourType(const CMimeBody& body)
{
    if (body.getField("Content-Type") == nullptr)
        return "text/plain";
    return mime_peer::lowerAscii(body.getMainType() + "/" + body.getSubType());
}

PartNode ourTree(const CMimeBody& body, int depthLeft = 200)
{
    PartNode node;
    node.type = ourType(body);
    if (depthLeft <= 0)
        return node;
    for (const CMimeBody* part : body.getParts())
        node.children.push_back(ourTree(*part, depthLeft - 1));
    if (!body.getParts().empty() || body.isMultiPart())
        return node;
    // Decoded at load (mode 2) or from the file window when asked (mode 1).
    body.getText(node.payload);
    if (node.type == "message/rfc822") {
        CMimeMessage nested;
        if (nested.load(node.payload.data(), static_cast<int>(node.payload.size())) > 0)
            node.children.push_back(ourTree(nested, depthLeft - 1));
    }
    return node;
}

std::string firstDifference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return std::to_string(a.size()) + " vs " + std::to_string(b.size()) +
           " bytes, first difference at " + std::to_string(i);
}

void compareTrees(const PartNode& ours, const PartNode& peer, const std::string& path,
                  std::vector<std::string>& diffs)
{
    if (ours.type != peer.type)
        diffs.push_back(path + " type <" + ours.type + "> vs <" + peer.type + ">");
    if (ours.children.size() != peer.children.size()) {
        diffs.push_back(path + " parts " + std::to_string(ours.children.size()) + " vs " +
                        std::to_string(peer.children.size()));
        return;
    }
    if (ours.children.empty() && ours.payload != peer.payload)
        diffs.push_back(path + " payload " + firstDifference(ours.payload, peer.payload));
    for (size_t i = 0; i < ours.children.size(); ++i)
        compareTrees(ours.children[i], peer.children[i], path + "/" + std::to_string(i + 1), diffs);
}

// "<message><part path> <difference>" -> why it is allowed.
const std::map<std::string, std::string> kExpected = {
    {"msg_02.txt/3/1 type <text/plain> vs <message/rfc822>", "digest"},
    {"msg_02.txt/3/1 parts 0 vs 1", "digest"},
    {"msg_02.txt/3/2 type <text/plain> vs <message/rfc822>", "digest"},
    {"msg_02.txt/3/2 parts 0 vs 1", "digest"},
    {"msg_02.txt/3/3 type <text/plain> vs <message/rfc822>", "digest"},
    {"msg_02.txt/3/3 parts 0 vs 1", "digest"},
    {"msg_02.txt/3/4 type <text/plain> vs <message/rfc822>", "digest"},
    {"msg_02.txt/3/4 parts 0 vs 1", "digest"},
    {"msg_02.txt/3/5 type <text/plain> vs <message/rfc822>", "digest"},
    {"msg_02.txt/3/5 parts 0 vs 1", "digest"},
    {"msg_30.txt/1 type <text/plain> vs <message/rfc822>", "digest"},
    {"msg_30.txt/1 parts 0 vs 1", "digest"},
    {"msg_30.txt/2 type <text/plain> vs <message/rfc822>", "digest"},
    {"msg_30.txt/2 parts 0 vs 1", "digest"},
    {"msg_34.txt/2 type <text/plain> vs <message/rfc822>", "digest"},
    {"msg_34.txt/2 parts 0 vs 1", "digest"},
    {"msg_14.txt type <text/> vs <application/octet-stream>", "notype"},
    {"msg_15.txt parts 3 vs 2", "sameboundary"},
    {"msg_19.txt is no message to GMime", "noheader"},
    {"msg_35.txt does not load", "noblankline"},
    {"msg_37.txt parts 4 vs 3", "adjacent"},
    {"msg_38.txt/1 parts 2 vs 1", "outerdelimiter"},
    {"msg_39.txt/1/1 parts 0 vs 2", "sameboundary"},
    {"msg_39.txt/1/2 type <application/octet-stream> vs <multipart/alternative>", "sameboundary"},
    {"msg_39.txt/1/2 parts 0 vs 2", "sameboundary"},
    {"msg_39.txt/1/3 type <application/octet-stream> vs <multipart/alternative>", "sameboundary"},
    {"msg_39.txt/1/3 parts 0 vs 2", "sameboundary"},
};

class MimeBodyPeer : public mime_peer::CorpusTest {};

TEST_F(MimeBodyPeer, EveryMessageLoadsAsStoredAndInCrlfForm)
{
    for (const auto& message : m_corpus) {
        const bool refused = kExpected.count(message.name + " does not load") != 0;
        for (const std::string& bytes : {message.bytes, mime_peer::toCrlf(message.bytes)}) {
            CMimeMessage loaded;
            int consumed = loaded.load(bytes.data(), static_cast<int>(bytes.size()));
            EXPECT_EQ(consumed > 0, !refused) << message.name;
            EXPECT_LE(consumed, static_cast<int>(bytes.size())) << message.name;
        }
    }
}

// The differences between our tree and GMime's for one message, in kExpected's form.
std::vector<std::string> treeDifferences(const std::string& name, CMimeMessage& loaded,
                                         int loadResult, const std::string& bytes)
{
    std::vector<std::string> diffs;
    mime_peer::GMimeParsed peer(bytes.data(), bytes.size());
    if (loadResult <= 0)
        diffs.push_back(name + " does not load");
    else if (peer.message() == nullptr)
        diffs.push_back(name + " is no message to GMime");
    else
        compareTrees(ourTree(loaded),
                     mime_peer::gmimeTree(g_mime_message_get_mime_part(peer.message())), name,
                     diffs);
    return diffs;
}

void expectOnlyListedDifferences(const std::set<std::string>& seen)
{
    for (const std::string& diff : seen)
        EXPECT_TRUE(kExpected.count(diff)) << "unexpected difference: " << diff;
    for (const auto& expected : kExpected)
        EXPECT_TRUE(seen.count(expected.first))
            << "listed difference no longer seen: " << expected.first;
}

TEST_F(MimeBodyPeer, PartTreesAgreeWithGMime)
{
    std::set<std::string> seen;
    size_t leaves = 0;
    for (const auto& message : m_corpus) {
        const std::string bytes = mime_peer::toCrlf(message.bytes);
        CMimeMessage loaded;
        int result = loaded.load(bytes.data(), static_cast<int>(bytes.size()));
        for (const std::string& diff : treeDifferences(message.name, loaded, result, bytes))
            seen.insert(diff);
        CMimeBody::CBodyList list;
        leaves += static_cast<size_t>(loaded.getBodyPartList(list));
    }
    expectOnlyListedDifferences(seen);
    EXPECT_GT(leaves, m_corpus.size());
}

// The same messages stored as letter files and loaded from their mapping in window mode: the
// leaves are decoded from the file when asked, and the trees are the same.
TEST_F(MimeBodyPeer, MappedLettersGiveTheSameTrees)
{
    char folder[] = "/tmp/mimepeerXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::set<std::string> seen;
    for (const auto& message : m_corpus) {
        const std::string bytes = mime_peer::toCrlf(message.bytes);
        const std::string path = std::string(folder) + "/" + message.name;
        std::ofstream(path, std::ios::binary) << bytes;
        Utils::Files::MappedRegion region =
            Utils::Files::regionFromFile(path, false, 0, 0, Utils::Files::FileMapping::ReadOnly);
        ASSERT_TRUE(region.isValid()) << path;
        CMimeMessage loaded;
        int result = loaded.load(region, 1);
        EXPECT_EQ(loaded.content(), nullptr) << message.name;
        for (const std::string& diff : treeDifferences(message.name, loaded, result, bytes))
            seen.insert(diff);
        std::remove(path.c_str());
    }
    rmdir(folder);
    expectOnlyListedDifferences(seen);
}

}  // namespace
