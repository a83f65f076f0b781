// Content-Type and Content-Disposition of real messages read by CMimeHeader beside GMime's
// g_mime_content_type_parse and g_mime_content_disposition_parse on the same raw values.
//
// The header blocks are the top-level block of every message of the Python email test data,
// in canonical CR LF form, plus the block of every part our multipart loader finds in it (the
// part tree itself is checked against GMime by peer_mime_body) and of every message/rfc822
// content. For each block the last Content-Type and the last Content-Disposition field (ours
// looks fields up that way) are compared: the bare value with ASCII case ignored, then every
// parameter GMime reports, looked up on our field by its name, with our value turned into UTF-8
// from the charset our parameter reports.
//
// Known differences, each allowed only for the block and field listed in kExpected:
//  - notype: "text; charset=us-ascii" has no subtype. GMime replaces what it cannot read with
//    application/octet-stream and drops the parameters; we keep the value as the header gives
//    it (main type text, empty subtype) with its parameters.
//  - barename: a parameter name without "=" ("...; bo" at the end of the value) is entered with
//    no value and is never written back; GMime drops it.
//  - charsetdot: "charset*=ansi-x3.4-1968''us-ascii". A charset name holds letters, digits,
//    '-' and '_' in our parameter grammar (RFC 2978 allows no '.'), so the value does not parse
//    and the field is kept as a plain field; the plain kind still finds every parameter, and
//    each of them agrees with GMime (the boundary of a multipart/signed among them).
// The messages are compared in CR LF form, as they arrive over SMTP; folds with a lone LF are
// not folds to our grammar.
#include "charset/CharsetConverter.h"
#include "mime/entity/MimeBody.h"
#include "mime/fields/MimeFieldV2.h"
#include "mime/tests/gmime_peer.h"
#include "mime/tests/peer_corpus.h"
#include "mime/tests/peer_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using mime_peer::lowerAscii;

struct HeaderBlock {
    std::string where;  // message name and part path
    std::string bytes;
};

bool nameIs(const std::string& line, size_t colon, const char* name)
{
    return lowerAscii(line.substr(0, colon)) == lowerAscii(name);
}

// The raw value of the last field of that name in a header block, folds kept, line end removed.
bool rawFieldValue(const std::string& block, const char* name, std::string& value)
{
    bool found = false;
    bool inField = false;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t eol = block.find('\n', pos);
        if (eol == std::string::npos)
            eol = block.size();
        std::string line = block.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        pos = eol + 1;
        if (line.empty())
            break;
        if (line[0] == ' ' || line[0] == '\t') {
            if (inField)
                value += "\n" + line;
            continue;
        }
        size_t colon = line.find(':');
        inField = colon != std::string::npos && nameIs(line, colon, name);
        if (inField) {
            found = true;
            value = line.substr(line.find_first_not_of(" \t", colon + 1) == std::string::npos
                                    ? line.size()
                                    : line.find_first_not_of(" \t", colon + 1));
        }
    }
    return found;
}

void collectBlocks(CMimeBody& body, const std::string& bytes, size_t base, const std::string& where,
                   std::vector<HeaderBlock>& out, int depth = 0)
{
    const MessageInfo& info = *body.getMsgInfo();
    if (base + static_cast<size_t>(info.headerLength) <= bytes.size()) {
        std::string block = bytes.substr(base, static_cast<size_t>(info.headerLength));
        // A part whose header runs to its delimiter has no blank line of its own.
        while (block.size() < 4 || block.compare(block.size() - 4, 4, "\r\n\r\n") != 0)
            block += "\r\n";
        out.push_back({where, block});
    }
    if (depth > 32)
        return;
    int index = 0;
    for (CMimeBody* part : body.getParts())
        collectBlocks(*part, bytes, base + static_cast<size_t>(part->getMsgInfo()->offset),
                      where + "/" + std::to_string(++index), out, depth + 1);
    if (body.isMessage() && body.content() != nullptr) {
        std::string inner(reinterpret_cast<const char*>(body.content()),
                          static_cast<size_t>(body.contentLength()));
        CMimeMessage nested;
        if (nested.load(inner.data(), static_cast<int>(inner.size())) > 0)
            collectBlocks(nested, inner, 0, where + "/msg", out, depth + 1);
    }
}

std::vector<HeaderBlock> corpusBlocks(const std::vector<mime_peer::CorpusMessage>& corpus)
{
    std::vector<HeaderBlock> blocks;
    for (const auto& message : corpus) {
        std::string bytes = mime_peer::toCrlf(message.bytes);
        CMimeMessage loaded;
        if (loaded.load(bytes.data(), static_cast<int>(bytes.size())) > 0)
            collectBlocks(loaded, bytes, 0, message.name, blocks);
    }
    return blocks;
}

struct PeerValue {
    std::string value;
    std::vector<std::pair<std::string, std::string>> params;
};

PeerValue fromGMimeParams(const std::string& value, GMimeParamList* list)
{
    PeerValue peer{lowerAscii(value), {}};
    for (int i = 0; list != nullptr && i < g_mime_param_list_length(list); ++i) {
        GMimeParam* param = g_mime_param_list_get_parameter_at(list, i);
        const char* name = g_mime_param_get_name(param);
        const char* text = g_mime_param_get_value(param);
        peer.params.emplace_back(name ? name : "", text ? text : "");
    }
    return peer;
}

PeerValue gmimeContentType(const std::string& raw)
{
    GMimeContentType* type =
        g_mime_content_type_parse(g_mime_parser_options_get_default(), raw.c_str());
    char* mime = g_mime_content_type_get_mime_type(type);
    PeerValue peer = fromGMimeParams(mime ? mime : "", g_mime_content_type_get_parameters(type));
    g_free(mime);
    g_object_unref(type);
    return peer;
}

PeerValue gmimeDisposition(const std::string& raw)
{
    GMimeContentDisposition* disposition =
        g_mime_content_disposition_parse(g_mime_parser_options_get_default(), raw.c_str());
    const char* value = g_mime_content_disposition_get_disposition(disposition);
    PeerValue peer =
        fromGMimeParams(value ? value : "", g_mime_content_disposition_get_parameters(disposition));
    g_object_unref(disposition);
    return peer;
}

std::string ourUtf8(const std::string& value, const std::string& charset)
{
    if (charset.empty())
        return value;
    return charset::fromStringToString(value, charset, "UTF-8");
}

// Differences between our field and GMime's reading, one line each.
std::vector<std::string> compareField(const CMimeField& field, const PeerValue& peer,
                                      bool contentType)
{
    std::vector<std::string> diffs;
    std::string ours;
    field.getValue(ours);
    ours = lowerAscii(ours);
    // GMime completes a type without subtype; ours keeps what the header says.
    if (ours != peer.value)
        diffs.push_back("value <" + ours + "> vs <" + peer.value + ">");
    std::set<std::string> peerNames;
    for (const auto& param : peer.params) {
        peerNames.insert(lowerAscii(param.first));
        std::string value, charset;
        if (!field.getParameterEx(param.first.c_str(), value, charset)) {
            diffs.push_back("missing " + param.first);
            continue;
        }
        std::string utf8 = ourUtf8(value, charset);
        if (utf8 != param.second)
            diffs.push_back(param.first + " <" + utf8 + "> vs <" + param.second + ">");
    }
    if (auto* structured = dynamic_cast<const CMimeFieldV2*>(&field)) {
        for (const auto& entry : structured->parameters())
            if (!peerNames.count(lowerAscii(entry.first)))
                diffs.push_back("extra " + entry.first);
    } else {
        diffs.push_back(std::string(contentType ? "Content-Type" : "Content-Disposition") +
                        " kept as plain field");
    }
    return diffs;
}

// "<message>/<part path> <field>: <difference>" -> why it is allowed.
const std::map<std::string, std::string> kExpected = {
    {"msg_14.txt Content-Type: value <text> vs <application/octet-stream>", "notype"},
    {"msg_14.txt Content-Type: extra charset", "notype"},
    {"msg_25.txt Content-Type: extra bo", "barename"},
    {"msg_32.txt Content-Type: Content-Type kept as plain field", "charsetdot"},
    {"msg_33.txt Content-Type: Content-Type kept as plain field", "charsetdot"},
    {"msg_33.txt/1 Content-Type: Content-Type kept as plain field", "charsetdot"},
};

class MimeHeaderPeer : public mime_peer::CorpusTest {};

TEST_F(MimeHeaderPeer, ContentTypeAndDispositionAgreeWithGMime)
{
    std::vector<HeaderBlock> blocks = corpusBlocks(m_corpus);
    ASSERT_GT(blocks.size(), m_corpus.size());
    std::set<std::string> seen;
    int compared = 0;
    for (const HeaderBlock& block : blocks) {
        // A part that starts with its blank line has no fields to compare.
        if (block.bytes.compare(0, 2, "\r\n") == 0)
            continue;
        CMimeHeader header;
        ASSERT_GT(header.load(block.bytes.data(), static_cast<int>(block.bytes.size())), 0)
            << block.where;
        for (const char* name : {"Content-Type", "Content-Disposition"}) {
            std::string raw;
            CMimeField* field = header.getField(name);
            if (!rawFieldValue(block.bytes, name, raw)) {
                EXPECT_EQ(field, nullptr) << block.where << " " << name;
                continue;
            }
            ASSERT_NE(field, nullptr) << block.where << " " << name;
            const bool isType = name[8] == 'T';
            PeerValue peer = isType ? gmimeContentType(raw) : gmimeDisposition(raw);
            ++compared;
            for (const std::string& diff : compareField(*field, peer, isType)) {
                std::string key = block.where + " " + name + ": " + diff;
                seen.insert(key);
                EXPECT_TRUE(kExpected.count(key))
                    << "unexpected difference: " << key << "\n  raw: " << raw;
            }
        }
    }
    for (const auto& expected : kExpected)
        EXPECT_TRUE(seen.count(expected.first))
            << "listed difference no longer seen: " << expected.first;
    EXPECT_GT(compared, 60);
}

}  // namespace
