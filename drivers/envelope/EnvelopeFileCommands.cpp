// The commands on stored files and the Tiger digests. Files are read through read-only
// mappings of regular files; paths are used exactly as given.
#include "drivers/envelope/EnvelopePortErl.h"

#include <boost/make_shared.hpp>

#include "Common/files/Shell.h"
#include "Common/log/Logger.h"
#include "charset/HashValue.h"
#include "charset/TigerHash.h"
#include "drivers/envelope/EnvelopeText.h"
#include "drivers/envelope/RegularFile.h"

using envelope::clampedLength;
using envelope::formatted;
using envelope::mapRegularFile;

namespace {

Utils::Logger& logger() { return *Utils::Logger::instance(); }

std::string tigerBase32(const void* data, unsigned long long size)
{
    TigerHash hash;
    hash.update(data, size);
    return TigerHashValue(hash.finalize()).toBase32();
}

[[noreturn]] void failMimeFile()
{
    logger().errorExt("Can't parse mime file");
    throw PortException("error", "Can't parse mime file");
}

// The first top-level part whose Content-Disposition names it "data"; nested parts are not
// searched.
CMimeBody* uploadedPart(CMimeMessage& message)
{
    for (CMimeBody* part : message.getParts()) {
        std::string charset;
        if (part->getParameter("Content-Disposition", "name", charset) == "data")
            return part;
    }
    return nullptr;
}

}  // namespace

boost::tuple<std::string, std::string, std::string, unsigned int>
EnvelopePortErl::extractFile(const std::string& path, const std::string& folder)
{
    logger().debugExt("extract from: %s:%s", path.c_str(), folder.c_str());
    Utils::Files::MappedRegion region = mapRegularFile(path);
    if (!region.isValid() || !envelope::fitsInt(region.size()))
        failMimeFile();
    CMimeMessage message;
    CMimeBody* part =
        message.load(region, CMimeBody::LoadWindow) > 0 ? uploadedPart(message) : nullptr;
    boost::shared_ptr<IBuffer> data = part ? part->getData() : boost::shared_ptr<IBuffer>();
    if (!data)
        failMimeFile();
    size_t size = data->size();
    logger().debugExt("Data size: %d/%d", static_cast<int>(region.size()), clampedLength(size));
    const char* contentType = part->getContentType();
    std::string storedName = "mime_" + Shell::getFileNameFromPath(path);
    std::string target = folder + storedName;
    logger().debugExt("extract to: %s", target.c_str());
    if (!envelope::replaceFileContents(target, data->buffer(), size)) {
        logger().errorExt("Can't write file: %s", target.c_str());
        throw PortException("error", formatted("Can't write file: ", target));
    }
    return boost::make_tuple(std::string(contentType ? contentType : ""), part->getFilename(),
                             storedName, static_cast<unsigned int>(size));
}

std::string EnvelopePortErl::hashTiger(binary_buffer data)
{
    return tigerBase32(data.data(), data.size());
}

std::string EnvelopePortErl::hashTigerFile(const std::string& path)
{
    Utils::Files::MappedRegion region = mapRegularFile(path);
    if (!region.isValid()) {
        logger().errorExt("Can't open file: %s", path.c_str());
        throw PortException("error", formatted("Can't open file: ", path));
    }
    return tigerBase32(region.data(), region.size());
}

boost::shared_ptr<CMimeHeader> EnvelopePortErl::decodeHeaderFile(const std::string& path)
{
    Utils::Files::MappedRegion region = mapRegularFile(path);
    auto header = boost::make_shared<CMimeHeader>();
    if (region.isValid() && header->load(region.data(), clampedLength(region.size())) > 0)
        return header;
    logger().errorExt("Can't parse eml file - mime failed: %s", path.c_str());
    throw PortException("error", "Can't parse mime header");
}

MailLetterInfo EnvelopePortErl::getLetterInfo(const std::string& path)
{
    MailLetterInfo info;
    Utils::Files::MappedRegion region = mapRegularFile(path);
    if (!region.isValid() || !envelope::fitsInt(region.size())) {
        logger().errorExt("Can't parse letter: %s", path.c_str());
        throw PortException("error", formatted("Can't parse letter: ", path));
    }
    // An empty file holds no letter: its summary is the empty one.
    if (region.size() == 0)
        return info;
    CMimeMessage message;
    message.load(region, CMimeBody::LoadWindow);
    info.subject = message.getFieldValueUTF8("Subject");
    info.size = static_cast<uint32_t>(message.getLength());
    info.from = safeMailString(message.getFrom());
    info.sender = safeMailString(message.getSender());
    info.mailing_list = message.getFieldValueUTF8("List-Id");
    info.to = safeMailString(message.getTo());
    info.cc = safeMailString(message.getCc());
    info.bcc = safeMailString(message.getBcc());
    info.reply_to = safeMailString(message.getReplyTo());
    findText(&message, info.body_parts);
    return info;
}
