// The command table and the text commands.
#include "drivers/plaintext/PlaintextInterface.h"

#include <unistd.h>

#include <algorithm>
#include <functional>

#include "Common/log/LogExcerpt.h"
#include "Common/log/Logger.h"
#include "charset/CharsetConverter.h"
#include "drivers/plaintext/CharsetDetector.h"
#include "drivers/plaintext/ContentTypes.h"
#include "drivers/plaintext/DeclaredCharset.h"
#include "drivers/plaintext/ExternalObjectConverter.h"
#include "drivers/plaintext/HtmlToText.h"
#include "drivers/plaintext/PlaintextLog.h"
#include "drivers/plaintext/RTFDecoder.h"
#include "drivers/plaintext/TextBudget.h"
#include "drivers/plaintext/WideText.h"
#include "mime/MimeUtils.h"

using plaintext::debugging;
using plaintext::logger;

namespace {

[[noreturn]] void failConversion(const char* reason)
{
    throw PortException(reason, "Encoding convertion error");
}

[[noreturn]] void failNotRecognized()
{
    throw PortException("not_recognized", "Encoding was not recognized");
}

const char* orUnknown(const std::string& name) { return name.empty() ? "unknown" : name.c_str(); }

// The first name the alias table knows among the candidates; the last candidate is asked for
// only when the others are not known, since it may cost a detection run.
std::string firstKnownName(const std::string& first, const std::string& second,
                           const std::function<std::string()>& third)
{
    for (const std::string* name : {&first, &second})
        if (!name->empty() && charset::isSupportedCharset(*name))
            return *name;
    std::string last = third();
    return charset::isSupportedCharset(last) ? last : std::string();
}

// The six names a document may declare and be converted from; any other declaration yields to
// the default charset. Compared exactly: a declared "utf-8" is not among them.
bool isTrustedDeclaration(const std::string& name)
{
    static const char* const kTrusted[] = {"UTF-8",    "UTF8",         "UTF16BE",
                                           "UTF-16BE", "WINDOWS-1251", "CP1251"};
    return std::find(std::begin(kTrusted), std::end(kTrusted), name) != std::end(kTrusted);
}

// The conversion's target; a source spelled the same way would copy the data unchecked.
const char kUtf8Target[] = "UTF8";

// The name to convert a document's own declaration from. A declared UTF-8, outside input like
// the rest of the document, is read through the decoder whatever its spelling, so its invalid
// bytes are dropped as they are for any other declared set: the one spelling that equals the
// target's is read as its other one.
std::string declaredSource(const std::string& declared)
{
    return declared == kUtf8Target ? "UTF-8" : declared;
}

}  // namespace

boost::shared_ptr<IBuilder> PlaintextInterface::createBuilder()
{
    m_builder.reset(new Builder<PlaintextInterface>(shared_from_this()));
    m_builder->build(&PlaintextInterface::start, "start");
    m_builder->build(&PlaintextInterface::stop, "stop");
    m_builder->build(&PlaintextInterface::htmlToText, "html_to_text");
    m_builder->build(&PlaintextInterface::rtfToText, "rtf_to_text");
    m_builder->build(&PlaintextInterface::toUtf8, "to_utf8");
    m_builder->build(&PlaintextInterface::convert_encoding, "convert_encoding");
    m_builder->build(&PlaintextInterface::canConvertToText, "can_convert_to_text");
    m_builder->build(&PlaintextInterface::objectToText, "object_to_text");
    m_builder->build(&PlaintextInterface::fileToText, "file_to_text");
    return m_builder;
}

void PlaintextInterface::start(const std::string&) { logger().debugExt("Port started"); }

// The runtime's destructors must not run under its live schedulers, so the process ends here
// without them.
void PlaintextInterface::stop()
{
    logger().debugExt("Port stopped");
    _exit(0);
}

std::string PlaintextInterface::htmlToText(const std::string& data, const std::string& charset,
                                           const std::string& defaultCharset)
{
    return plaintext::TextBudget().fit(htmlText(data, charset, defaultCharset));
}

std::string PlaintextInterface::rtfToText(const std::string& data, const std::string& charset,
                                          const std::string& defaultCharset)
{
    return plaintext::TextBudget().fit(rtfText(data, charset, defaultCharset));
}

std::string PlaintextInterface::toUtf8(const std::string& data, const std::string& charset,
                                       const std::string& defaultCharset)
{
    return plaintext::TextBudget().fit(utf8Text(data, charset, defaultCharset));
}

std::string PlaintextInterface::htmlText(const std::string& data, const std::string& charset,
                                         const std::string& defaultCharset)
{
    if (data.empty())
        return std::string();
    if (debugging())
        logger().debugExt("htmlToText: %s/%s:%s", charset.c_str(), defaultCharset.c_str(),
                          logExcerpt(data).c_str());
    std::string cs = charset;
    bool detected = false;
    if (cs.empty()) {
        if (plaintext::findDeclaredCharset(data, cs)) {
            if (!cs.empty())
                logger().debugExt("htmlToText found charset: %s", cs.c_str());
        } else {
            cs = charset::detect(data);
            detected = true;
            if (!cs.empty())
                logger().debugExt("htmlToText detected charset: %s", cs.c_str());
        }
    }
    // A bogus name, passed or declared, falls back to the default and then to detection.
    const std::string name =
        firstKnownName(cs, defaultCharset, [&] { return detected ? cs : charset::detect(data); });
    std::u16string text = CHTMLToText().ProcessV2(charset::toWString(data, name));
    plaintext::dropNul(text);
    if (debugging())
        logger().debugExt("wret text: \"%s\"", plaintext::wideLogExcerpt(text).c_str());
    if (text.empty())
        return std::string();
    std::string out;
    if (!charset::toString(text, out, "UTF-8")) {
        logger().errorExt("htmlToText can't decode html: charset - %s, data - %s", name.c_str(),
                          logExcerpt(data).c_str());
        throw PortException("error", "Encoding convertion error");
    }
    if (debugging())
        logger().debugExt("(htmlToText) result text: \"%s\"", logExcerpt(out).c_str());
    return out;
}

std::string PlaintextInterface::decodeRtf(const std::string& data)
{
    CRTFDecoder decoder;
    decoder.decode(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return decoder.getUtf8Result();
}

std::string PlaintextInterface::rtfText(const std::string& data, const std::string& charset,
                                        const std::string& defaultCharset)
{
    auto logIncoming = [&data](const std::string& cs) {
        if (debugging())
            logger().debugExt("(rtfToText) incoming text: \"%s\" with charset: %s",
                              logExcerpt(data).c_str(), orUnknown(cs));
    };
    logIncoming(charset);
    if (data.empty())
        return std::string();
    std::string text = decodeRtf(data);
    if (!text.empty()) {
        if (debugging())
            logger().debugExt("(rtfToText) result text: \"%s\"", logExcerpt(text).c_str());
        return text;
    }
    // The charset arguments never reach the decoder, so a retry with the default as the
    // charset would decode the same bytes the same way: it is only logged.
    if (charset.empty() && !defaultCharset.empty())
        logIncoming(defaultCharset);
    logger().errorExt("(rtfToText) not decoded rtf.");
    failConversion("converting_error");
}

std::string PlaintextInterface::utf8Text(const std::string& data, const std::string& charset,
                                         const std::string& defaultCharset)
{
    if (debugging())
        logger().debugExt(
            "(toUtf8) incoming text: \"%s\", size=%d with charset: %s", logExcerpt(data).c_str(),
            static_cast<int>(std::min<size_t>(data.size(), INT32_MAX)), orUnknown(charset));
    if (data.empty())
        return std::string();
    std::string cs = mime::asciiToLower(charset);
    if (cs.compare(0, 5, "utf-8") == 0 || cs.compare(0, 4, "utf8") == 0)
        return data;
    if (cs.empty()) {
        logger().debugExt("Try to find encoding in input document....");
        logger().debugExt("limit: %d",
                          static_cast<int>(plaintext::declaredCharsetLimit(data.size())));
        plaintext::findDeclaredCharset(data, cs);
    }
    bool declared = false;
    if (!cs.empty()) {
        logger().debugExt("%s was found", cs.c_str());
        declared = charset.empty();
        if (declared && !isTrustedDeclaration(cs)) {
            cs = defaultCharset;
            declared = false;
        }
    } else {
        logger().debugExt("Failed");
        logger().debugExt("Analysing document...");
        cs = charset::detect(data);
    }
    if (!cs.empty()) {
        logger().debugExt("%s was recognized", cs.c_str());
    } else if (!defaultCharset.empty()) {
        cs = defaultCharset;
    } else {
        logger().debugExt("The document's encoding is undefined!");
        failNotRecognized();
    }
    logger().debugExt("Changing CP");
    std::string out;
    if (!charset::fromStringToString(data, declared ? declaredSource(cs) : cs, out, kUtf8Target)) {
        logger().debugExt("Trying default: %s", defaultCharset.c_str());
        if (!charset::fromStringToString(data, defaultCharset, out, kUtf8Target)) {
            logger().errorExt("(toUtf8) not converted to utf8.");
            failConversion("converting_error");
        }
    }
    if (debugging())
        logger().debugExt("(toUtf8) result text: \"%s\"", logExcerpt(out).c_str());
    return out;
}

std::string PlaintextInterface::convert_encoding(const std::string& data, const std::string& from,
                                                 const std::string& to)
{
    const std::string target = to.empty() ? "UTF8" : to;
    const std::string source = from.empty() ? charset::detect(data) : from;
    if (source.empty())
        failNotRecognized();
    std::string out;
    if (!charset::fromStringToString(data, source, out, target))
        failConversion("converting_error");
    return out;
}

bool PlaintextInterface::canConvertToText(const std::string& contentType)
{
    const std::string mediaType = plaintext::mediaTypeOf(contentType);
    if (mediaType == "message/rfc822")
        return true;
    DLPProcessorFactory* registry = DLPProcessorFactory::instance();
    return registry->isSupportedObject(mediaType.c_str(), MainObjectProcessor) ||
           registry->isSupportedObject(mediaType.c_str(), MainObjectArchiveProcessor);
}
