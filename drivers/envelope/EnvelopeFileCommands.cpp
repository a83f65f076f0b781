// The commands on stored files and the Tiger digests. Regular files only, read with pread into
// the request's own memory (never mapped: see RegularFile.h); paths are used exactly as given.
#include "drivers/envelope/EnvelopePortErl.h"

#include <boost/make_shared.hpp>

#include "Common/files/Shell.h"
#include "Common/files/WholeFile.h"
#include "Common/log/Logger.h"
#include "charset/HashValue.h"
#include "charset/TigerHash.h"
#include "drivers/envelope/EnvelopeSettings.h"
#include "drivers/envelope/EnvelopeText.h"
#include "drivers/envelope/RegularFile.h"

using envelope::clampedLength;
using envelope::formatted;

namespace {

using Utils::logger;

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

// The whole file, within the driver's file limit.
bool readStoredFile(const std::string& path, std::string& bytes)
{
    return Utils::Files::readRegularFile(path, envelope::maxFileBytes(), bytes) ==
           Utils::Files::ReadResult::Read;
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
    std::string file;
    if (!readStoredFile(path, file))
        failMimeFile();
    std::string content;
    std::string contentType;
    std::string fileName;
    {
        Utils::Files::MappedRegionMemory region(&file[0], file.size());
        CMimeMessage message;
        CMimeBody* part =
            message.load(region, CMimeBody::LoadWindow) > 0 ? uploadedPart(message) : nullptr;
        // A part without content has no window to decode.
        if (part == nullptr || !part->hasWindow())
            failMimeFile();
        part->getText(content);
        const char* type = part->getContentType();
        contentType = type ? type : "";
        fileName = part->getFilename();
    }
    const size_t fileSize = file.size();
    std::string().swap(file);
    logger().debugExt("Data size: %d/%d", clampedLength(fileSize), clampedLength(content.size()));
    std::string storedName = "mime_" + Shell::getFileNameFromPath(path);
    std::string target = folder + storedName;
    logger().debugExt("extract to: %s", target.c_str());
    if (!Utils::Files::replaceFileContents(target, content.data(), content.size())) {
        logger().errorExt("Can't write file: %s", target.c_str());
        throw PortException("error", formatted("Can't write file: ", target));
    }
    return boost::make_tuple(contentType, fileName, storedName,
                             static_cast<unsigned int>(content.size()));
}

std::string EnvelopePortErl::hashTiger(binary_buffer data)
{
    return tigerBase32(data.data(), data.size());
}

std::string EnvelopePortErl::hashTigerFile(const std::string& path)
{
    // Streamed: the digest needs no more of the file in memory than one piece.
    TigerHash hash;
    if (!envelope::readRegularFileInChunks(path, [&hash](const char* data, size_t size) {
            hash.update(data, size);
            return true;
        })) {
        logger().errorExt("Can't open file: %s", path.c_str());
        throw PortException("error", formatted("Can't open file: ", path));
    }
    return TigerHashValue(hash.finalize()).toBase32();
}

boost::shared_ptr<CMimeHeader> EnvelopePortErl::decodeHeaderFile(const std::string& path)
{
    // Only the header is parsed, and it ends at the first empty line: the rest of the file is
    // never read.
    std::string file;
    auto header = boost::make_shared<CMimeHeader>();
    if (envelope::readHeaderFile(path, envelope::maxFileBytes(), file) &&
        header->load(file.data(), clampedLength(file.size())) > 0)
        return header;
    logger().errorExt("Can't parse eml file - mime failed: %s", path.c_str());
    throw PortException("error", "Can't parse mime header");
}

MailLetterInfo EnvelopePortErl::getLetterInfo(const std::string& path)
{
    MailLetterInfo info;
    std::string file;
    if (!readStoredFile(path, file)) {
        logger().errorExt("Can't parse letter: %s", path.c_str());
        throw PortException("error", formatted("Can't parse letter: ", path));
    }
    // An empty file holds no letter: its summary is the empty one.
    if (file.size() == 0)
        return info;
    Utils::Files::MappedRegionMemory region(&file[0], file.size());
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
