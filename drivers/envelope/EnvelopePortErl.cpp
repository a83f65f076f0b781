// The command table and the commands on MIME text held in the request.
#include "drivers/envelope/EnvelopePortErl.h"

#include <memory>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "Common/log/LogExcerpt.h"
#include "Common/log/Logger.h"
#include "drivers/envelope/EnvelopeErl.h"
#include "drivers/envelope/EnvelopeText.h"
#include "drivers/envelope/EnvelopeUrl.h"
#include "mime/MimeEnvironment.h"
#include "mime/addresses/rfc5321.h"
#include "mime/addresses/rfc5322.h"
#include "mime/coders/MimeCode.h"

using envelope::clampedLength;
using envelope::formatted;

namespace {

using Utils::logger;

const char* bytes(const binary_buffer& data) { return reinterpret_cast<const char*>(data.data()); }

// A shortened rendering of the data for log lines.
std::string excerpt(const binary_buffer& data) { return logExcerpt(bytes(data), data.size()); }

// Fields from a header map: each pair loaded as the line "Name: value"; pairs that do not
// load are passed over.
void setFieldsFromMap(CMimeHeader& header, const EnvelopePortErl::HeaderMap& map)
{
    for (const auto& entry : map) {
        // The field object comes from the name, and the line ends in CRLF so that load sees a
        // whole field.
        boost::shared_ptr<CMimeField> field =
            CMimeEnvironment::CreateMimeField(entry.first.c_str());
        std::string line = boost::str(boost::format("%1%: %2%\r\n") % entry.first % entry.second);
        if (field->load(line.data(), clampedLength(line.size())) > 0)
            header.setField(field, false);
    }
}

void setStartLineFields(CMimeHeader& header, const MessageStartLine& start)
{
    // decodeUrl's start-line parts are stored as pseudo-header fields next to the MIME fields.
    header.setFieldValue("Http-Uri", start.uri.c_str(), nullptr, false);
    header.setFieldValue("Http-Method", start.method.c_str(), nullptr, false);
    header.setFieldValue("Http-Version", start.version.c_str(), nullptr, false);
}

// The leaf of "to_array": its Content-Type and original file name with its content.
EnvelopePortErl::PartList::value_type leafEntry(const CMimeBody& body)
{
    // Carries only Content-Type and, when present, the UTF-8 file name, paired with the decoded
    // content.
    auto header = boost::make_shared<CMimeHeader>();
    if (boost::shared_ptr<CMimeField> type = body.getFieldObject("Content-Type"))
        header->setField(type, false);
    std::string fileName = body.getFilenameUTF8();
    if (!fileName.empty())
        header->setFieldValue("OriginalFileName", fileName.c_str(), "UTF-8", false);
    return {header, body.getBinaryData()};
}

// Leaves of a body tree in order. Walked with a stack of its own and no deeper than the MIME
// library's nesting cap, which is as deep as the library ever builds a tree.
void decode(CMimeBody* root, EnvelopePortErl::PartList& out)
{
    // The root starts at depth 1, and children are pushed in reverse so they pop in document
    // order.
    std::vector<std::pair<CMimeBody*, int>> pending{{root, 1}};
    while (!pending.empty()) {
        CMimeBody* body = pending.back().first;
        int depth = pending.back().second;
        pending.pop_back();
        if (body->getMediaType() != CMimeHeader::MEDIA_MULTIPART) {
            out.push_back(leafEntry(*body));
            continue;
        }
        // A multipart deeper than the cap is dropped with its whole subtree, and it adds no entry
        // of its own.
        if (depth > CMimeBody::maxNesting())
            continue;
        const CMimeBody::CBodyList& parts = body->getParts();
        for (auto part = parts.rbegin(); part != parts.rend(); ++part)
            pending.emplace_back(*part, depth + 1);
    }
}

}  // namespace

// Builds the parser's tables before any command can use them.
EnvelopePortErl::EnvelopePortErl() { packet_parser_init(); }

boost::shared_ptr<IBuilder> EnvelopePortErl::createBuilder()
{
    // shared_from_this requires the port to be owned by a shared_ptr already; each command is then
    // reachable under the name given here.
    m_builder.reset(new Builder<EnvelopePortErl>(shared_from_this()));
    m_builder->build(&EnvelopePortErl::decodeRequest, "decode_request");
    m_builder->build(&EnvelopePortErl::decodeResponse, "decode_response");
    m_builder->build(&EnvelopePortErl::decodeHeader, "decode_header");
    m_builder->build(&EnvelopePortErl::encodeHeader, "encode_header");
    m_builder->build(&EnvelopePortErl::decodeMessage, "decode_message");
    m_builder->build(&EnvelopePortErl::decodeMessageToArray, "to_array");
    m_builder->build(&EnvelopePortErl::parseEmail, "parse_email");
    m_builder->build(&EnvelopePortErl::rfc5321Parse, "rfc5321_parse");
    m_builder->build(&EnvelopePortErl::extractFile, "extract_file");
    m_builder->build(&EnvelopePortErl::extractFileName, "extract_filename");
    m_builder->build(&EnvelopePortErl::extract, "extract");
    m_builder->build(&EnvelopePortErl::hashTiger, "tiger_hash");
    m_builder->build(&EnvelopePortErl::hashTigerFile, "tiger_hash_file");
    m_builder->build(&EnvelopePortErl::decodeHeaderFile, "decode_header_file");
    m_builder->build(&EnvelopePortErl::getLetterInfo, "get_letter_info");
    m_builder->build(&EnvelopePortErl::test, "test_fn");
    return m_builder;
}

boost::tuple<MimeRequest, int> EnvelopePortErl::decodeRequest(const std::string& text)
{
    // A fresh helper per call: no parsing state is carried between requests.
    return EnvelopeErlHelper().decodeRequest(text);
}

boost::tuple<MimeResponse, int> EnvelopePortErl::decodeResponse(const std::string& text)
{
    return EnvelopeErlHelper().decodeResponse(text);
}

boost::tuple<boost::shared_ptr<CMimeHeader>, int>
EnvelopePortErl::decodeHeader(const std::string& text)
{
    auto header = boost::make_shared<CMimeHeader>();
    // The bytes consumed are returned so the caller can find where the body starts.
    int consumed = header->load(text.data(), clampedLength(text.size()));
    if (consumed <= 0) {
        logger().errorExt("Can't parse mime header - mime failed: %s", logExcerpt(text).c_str());
        throw PortException("error", "Can't parse mime header");
    }
    return boost::make_tuple(header, consumed);
}

std::string EnvelopePortErl::encodeHeader(const std::vector<boost::shared_ptr<CMimeField>>& fields)
{
    CMimeHeader header;
    // Null fields are skipped, and the rest are stored in the vector's order.
    for (const auto& field : fields)
        if (field)
            header.setField(field, false);
    std::string text;
    header.store(text);
    logger().debugExt("%s", logExcerpt(text).c_str());
    return text;
}

boost::shared_ptr<CMimeBody> EnvelopePortErl::decodeMessage(const binary_buffer& message)
{
    MessageStartLine start = decodeUrl(bytes(message), message.size());
    // offset is where the MIME header begins after any start line, 0 without one, and negative
    // when the start line fails. fitsInt guards the int cast below.
    if (start.offset < 0 || !envelope::fitsInt(message.size())) {
        logger().errorExt("Can't parse mime message: %s", excerpt(message).c_str());
        throw PortException("error", "Can't parse mime message");
    }
    auto parsed = boost::make_shared<CMimeMessage>();
    int size = static_cast<int>(message.size() - start.offset);
    if (parsed->load(bytes(message) + start.offset, size) <= 0) {
        logger().errorExt("Can't parse mime header - mime failed: %s", excerpt(message).c_str());
        throw PortException("error", "Can't parse mime message");
    }
    // Http-* fields are added only when a start line was really present.
    if (start.offset != 0)
        setStartLineFields(*parsed, start);
    return parsed;
}

EnvelopePortErl::PartList EnvelopePortErl::decodeMessageToArray(const HeaderMap& header,
                                                                const binary_buffer& content)
{
    CMimeMessage message;
    setFieldsFromMap(message, header);
    // Empty content skips loadBody, and a loadBody failure is not an error either: decode still
    // walks whatever the message holds.
    if (content.size() == 0)
        logger().debugExt("MimeMessage zero body");
    else if (message.loadBody(bytes(content), clampedLength(content.size())) > 0)
        logger().debugExt("MimeMessage: %d", clampedLength(content.size()));
    PartList result;
    decode(&message, result);
    return result;
}

boost::tuple<std::string, std::string, std::string>
EnvelopePortErl::parseEmail(const std::string& text)
{
    rfc5322::MailBox box;
    // The result is {display name, local part, domain} of an RFC 5322 mailbox.
    if (!box.setRawString(text)) {
        logger().errorExt("Can't parse email: %s", text.c_str());
        throw PortException("error", formatted("Can't parse email: ", text));
    }
    return boost::make_tuple(box.getDisplayName(), box.getLocalPart(), box.getDomain());
}

boost::tuple<std::string, std::string> EnvelopePortErl::rfc5321Parse(const std::string& text)
{
    rfc5321::MailBox box;
    // An RFC 5321 mailbox has no display name, so only local part and domain are returned.
    if (!box.set(text)) {
        logger().errorExt("Can't parse email: %s", text.c_str());
        throw PortException("error", formatted("Can't parse mailbox: ", text));
    }
    return boost::make_tuple(box.getLocalPart(), box.getDomain());
}

std::string EnvelopePortErl::extractFileName(const HeaderMap& map)
{
    CMimeHeader header;
    setFieldsFromMap(header, map);
    std::string name = header.getFilenameUTF8();
    // Without a file name the subtype supplies an extension: application/pdf gives "document.pdf".
    return name.empty() ? "document." + header.getSubType() : name;
}

binary_buffer EnvelopePortErl::extract(const binary_buffer& data, const std::string& encoding)
{
    std::unique_ptr<CMimeCodeBase> coder(CMimeEnvironment::CreateCoder(encoding.c_str()));
    coder->SetInput(bytes(data), clampedLength(data.size()), false);
    binary_buffer result;
    // The output size is requested first and the buffer sized to it, then trimmed to what
    // GetOutput wrote, or to empty when it wrote nothing.
    int length = coder->GetOutputLength();
    if (length > 0) {
        result.resize(static_cast<size_t>(length));
        int written = coder->GetOutput(result.data(), length);
        result.resize(written > 0 ? static_cast<size_t>(written) : 0);
    }
    return result;
}

void EnvelopePortErl::test(const std::string& text) { logger().debugExt("%s", text.c_str()); }

boost::shared_ptr<CMimeBody> EnvelopePortErl::decodeHeaderAndMessage(const std::string& header,
                                                                     const binary_buffer& body)
{
    // Same start-line handling as decodeMessage, but the header and body arrive separately.
    MessageStartLine start = decodeUrl(header.data(), header.size());
    if (start.offset < 0) {
        logger().errorExt("Can't parse mime message: %s", logExcerpt(header).c_str());
        throw PortException("error", "Can't parse mime message");
    }
    auto message = boost::make_shared<CMimeMessage>();
    int headerSize = clampedLength(header.size() - static_cast<size_t>(start.offset));
    if (message->loadHeader(header.data() + start.offset, headerSize) > 0) {
        if (start.offset != 0)
            setStartLineFields(*message, start);
        // An empty body gives a message with only a header, and that is not an error.
        if (body.size() == 0) {
            logger().debugExt("MimeMessage zero body");
            return message;
        }
        if (message->loadBody(bytes(body), clampedLength(body.size())) > 0) {
            logger().debugExt("MimeMessage: %d", clampedLength(body.size()));
            return message;
        }
    }
    // Reached when either the header or a non-empty body fails to load.
    logger().errorExt("Can't parse mime header - mime failed: %s", logExcerpt(header).c_str());
    throw PortException("error", "Can't parse mime header");
}
