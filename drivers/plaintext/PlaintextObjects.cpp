// "object_to_text" and "file_to_text": documents of a given content type, whole mail messages
// with their attachments, and the route through an external processor of the registry.
#include "drivers/plaintext/PlaintextInterface.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <list>

#include "Common/log/LogExcerpt.h"
#include "drivers/plaintext/AttachmentWalk.h"
#include "drivers/plaintext/ContentTypes.h"
#include "drivers/plaintext/ExternalObjectConverter.h"
#include "drivers/plaintext/PlaintextLog.h"
#include "drivers/plaintext/TextBudget.h"
#include "mime/MimeUtils.h"
#include "mime/entity/MimeBody.h"
#include "mime/entity/MimeLetterInfo.h"

using plaintext::debugging;
using plaintext::logger;

namespace {

// Gives a size as an int for the %d log lines: any size above INT_MAX is shown as INT_MAX, so
// 3000000000 bytes logs as 2147483647.
int clampedInt(unsigned long long size)
{
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

// A null pointer gives an empty string whatever the size; otherwise exactly size bytes are copied.
std::string bytesOf(const unsigned char* data, unsigned long long size)
{
    return data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size))
                : std::string();
}

// What a processor run gave: no processor at all, or its text (which may be empty).
struct ProcessorRun {
    // Set only once convert has returned 0, so a run can be found and still have empty text.
    bool found = false;
    std::string text;
};

// Converts through the processor of that name, its input in a storage of the given name and its
// output in a "memory" storage. Loud: a missing storage or a failed conversion throws. Quiet:
// both give no processor run, without a log line.
ProcessorRun runProcessor(const std::string& name, const char* inputStorage,
                          const std::function<void(IDataStorage&)>& fillInput, bool quiet)
{
    // The run starts as not found, so each early return below reports that no processor ran.
    ProcessorRun run;
    DLPProcessorFactory* registry = DLPProcessorFactory::instance();
    boost::shared_ptr<IProcessor> processor = registry->createProcessor(name.c_str());
    // An unknown processor name is not an error in either mode: the caller decides what a missing
    // processor means.
    if (!processor)
        return run;
    boost::shared_ptr<IDataStorage> input = registry->createStorage(inputStorage);
    boost::shared_ptr<IDataStorage> output = registry->createStorage("memory");
    if (!input || !output) {
        if (quiet)
            return run;
        logger().errorExt("Can't allocate Storage(s)");
        throw PortException("error", "Can't allocate Storage(s)");
    }
    // The input is filled only after both storages exist, and before the conversion reads it.
    fillInput(*input);
    // Any nonzero result counts as a failed conversion.
    if (processor->convert(input.get(), output.get(), 1) != 0) {
        if (quiet)
            return run;
        throw PortException("error", "Can't convert to text");
    }
    run.found = true;
    // An empty output keeps the run found, with empty text.
    if (output->size() != 0)
        run.text = bytesOf(output->data(), output->size());
    return run;
}

// The lambda keeps only the pointer and size. runProcessor calls it before it returns, so the
// caller's buffer needs to live only for that call.
std::function<void(IDataStorage&)> memoryInput(const unsigned char* data, unsigned long long size)
{
    return [data, size](IDataStorage& storage) { storage.setData(data, size); };
}

}  // namespace

IPCResponse<std::string> PlaintextInterface::objectToText(bool withAttachments,
                                                          const binary_buffer& data,
                                                          const std::string& contentType,
                                                          const std::string& charset,
                                                          const std::string& defaultCharset)
{
    // The reply stays "notfound" unless a branch below sets "ok", for example an unsupported type
    // when withAttachments is false.
    IPCResponse<std::string> response("notfound");
    if (data.size() == 0) {
        logger().warningExt("No data for convert");
        return response;
    }
    // The parsed media type drives the choice of route, while the log line shows the content type
    // as it was passed.
    const std::string mediaType = plaintext::mediaTypeOf(contentType);
    logger().debugExt("Content-Type: %s/%s, Size: %d", contentType.c_str(), charset.c_str(),
                      clampedInt(data.size()));
    // One budget per reply: the message route also uses it for the inflation limit and for what is
    // left to fill.
    plaintext::TextBudget budget;
    if (plaintext::isConvertedAsHtml(mediaType)) {
        response.m_value =
            budget.fit(htmlText(bytesOf(data.data(), data.size()), charset, defaultCharset));
        response.m_status = "ok";
    } else if (mediaType == "text/rtf") {
        response.m_value =
            budget.fit(rtfText(bytesOf(data.data(), data.size()), charset, defaultCharset));
        response.m_status = "ok";
    } else if (mediaType.find("text/") != std::string::npos) {
        response.m_value = budget.fit(bytesOf(data.data(), data.size()));
        response.m_status = "ok";
    } else if (mediaType == "message/rfc822") {
        return messageToText(withAttachments, data, budget);
    } else if (withAttachments) {
        ProcessorRun run =
            runProcessor(mediaType, "memoryref", memoryInput(data.data(), data.size()), false);
        // In loud mode a missing storage or a failed conversion has already thrown. Only a missing
        // processor gets here, and the reply stays "notfound".
        if (!run.found) {
            logger().warningExt("Converter not found: %s", mediaType.c_str());
        } else {
            response.m_status = "ok";
            response.m_value = budget.fit(run.text);
        }
    }
    return response;
}

// The texts of a message's text parts, then, on request, those of its attachments, as far as
// the reply's budget takes them.
IPCResponse<std::string> PlaintextInterface::messageToText(bool withAttachments,
                                                           const binary_buffer& data,
                                                           plaintext::TextBudget& budget)
{
    IPCResponse<std::string> response("notfound");
    // load takes an int size, so a message above INT_MAX bytes is answered "notfound" instead of
    // having its size cut.
    if (data.size() > static_cast<size_t>(INT_MAX))
        return response;
    CMimeMessage message;
    message.setSkipNestedMessages(true);
    // A load result of zero or less is a failed parse and leaves the reply "notfound".
    if (message.load(reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()),
                     budget.inflation()) <= 0)
        return response;
    // At least one byte's worth: whether the message has a text part decides the reply's form,
    // however little is left for the text itself.
    std::list<MailBodyPartInfo> texts;
    findText(&message, texts, std::max<size_t>(1, static_cast<size_t>(budget.left())));
    response.m_status = "ok";
    std::string value;
    for (const MailBodyPartInfo& text : texts) {
        // The CRLF goes between parts and counts against the budget. It is left out while the text
        // is still empty, for instance after a first part with an empty body.
        if (!value.empty())
            budget.append(value, "\r\n");
        budget.append(value, text.body);
    }
    // The attachments are converted even when no text part was found (their failures fail the
    // request), though their text is then not answered.
    if (withAttachments) {
        // This CRLF is added before the attachments even when no text part was found.
        budget.append(value, "\r\n");
        value += attachmentsText(&message, budget);
    }
    // The status is "ok" once the message has loaded, but a value is given only when text parts
    // exist.
    if (!texts.empty())
        response.m_value = value;
    if (debugging())
        logger().debugExt("Result: %s", logExcerpt(value).c_str());
    return response;
}

std::string PlaintextInterface::attachmentsText(CMimeBody* root, plaintext::TextBudget& budget)
{
    // Every attachment goes through objToText with withAttachments set, so in that route a
    // processor that is missing or fails gives empty text instead of throwing.
    return plaintext::attachmentsText(
        root, budget, [this](const plaintext::Attachment& attachment) {
            return objToText(true, attachment.data, attachment.size, attachment.contentType,
                             attachment.charset);
        });
}

std::string PlaintextInterface::objToText(bool withAttachments, const unsigned char* data,
                                          unsigned long long size, const std::string& contentType,
                                          const std::string& charset)
{
    if (size == 0) {
        logger().warningExt("No data for convert");
        return std::string();
    }
    logger().debugExt("objToText: %s/%s, Size: %d", contentType.c_str(), charset.c_str(),
                      clampedInt(size));
    // The content type is matched as it was passed, not reduced to its media type. HTML and RTF
    // attachments fall back to "utf-8" as their default charset.
    if (plaintext::isConvertedAsHtml(contentType))
        return htmlText(bytesOf(data, size), charset, "utf-8");
    if (contentType == "text/rtf")
        return rtfText(bytesOf(data, size), charset, "utf-8");
    // Any content type that contains "text/", for instance "text/rtf; x=y", which misses the exact
    // RTF match, is returned as raw bytes.
    if (contentType.find("text/") != std::string::npos)
        return bytesOf(data, size);
    if (withAttachments)
        return runProcessor(contentType, "memoryref", memoryInput(data, size), true).text;
    return std::string();
}

IPCResponse<std::string> PlaintextInterface::fileToText(const std::string& path,
                                                        const std::string& contentType)
{
    IPCResponse<std::string> response("notfound");
    auto filePath = [&path](IDataStorage& storage) {
        storage.setProperty("FilePath", path.c_str());
    };
    // The processor reads its input from a "file" storage through its FilePath property. This run
    // is loud, so a failure throws.
    ProcessorRun run = runProcessor(contentType, "file", filePath, false);
    if (!run.found) {
        logger().debugExt("Can't find processor for %s", contentType.c_str());
        return response;
    }
    response.m_status = "ok";
    // The processor's text is answered whole: this route uses no TextBudget.
    response.m_value = run.text;
    return response;
}

atom_string PlaintextInterface::needComplete(const std::string& contentType)
{
    // Any content type that contains "text" in any letter case is "incomplete". The registry
    // lookup below uses the content type in its original case.
    if (mime::asciiToLower(contentType).find("text") != std::string::npos)
        return "incomplete";
    return DLPProcessorFactory::instance()->isSupportedObject(contentType.c_str(),
                                                              MainObjectProcessor)
               ? "complete"
               : "notfound";
}
