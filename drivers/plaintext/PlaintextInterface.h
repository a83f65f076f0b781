// The command object of plaintext_drv: HTML, RTF, text in any character set and whole mail
// messages turned into UTF-8 text, and text converted between character sets. It keeps no
// state between requests, so one object serves any number of concurrent requests. The UTF-8
// text of one reply is cut at max_text_bytes (drivers/plaintext/TextBudget.h).
#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/ErlUtils.h"

class CMimeBody;

namespace plaintext {
class TextBudget;
}

class PlaintextInterface : public IEtermClass,
                           public boost::enable_shared_from_this<PlaintextInterface> {
public:
    boost::shared_ptr<IBuilder> createBuilder() override;

    void start(const std::string& unused);
    // Ends the whole process (the Erlang node, in driver mode) with exit code 0; no reply.
    [[noreturn]] void stop();
    std::string htmlToText(const std::string& data, const std::string& charset,
                           const std::string& defaultCharset);
    std::string rtfToText(const std::string& data, const std::string& charset,
                          const std::string& defaultCharset);
    std::string toUtf8(const std::string& data, const std::string& charset,
                       const std::string& defaultCharset);
    std::string convert_encoding(const std::string& data, const std::string& from,
                                 const std::string& to);
    bool canConvertToText(const std::string& contentType);
    IPCResponse<std::string> objectToText(bool withAttachments, const binary_buffer& data,
                                          const std::string& contentType,
                                          const std::string& charset,
                                          const std::string& defaultCharset);
    IPCResponse<std::string> fileToText(const std::string& path, const std::string& contentType);

    // Members no command name reaches.
    std::string hashTiger(binary_buffer data);
    std::string hashTigerFile(const std::string& path);
    atom_string needComplete(const std::string& contentType);

    // The text of one attachment; failures of the HTML and RTF routes are not caught here.
    std::string objToText(bool withAttachments, const unsigned char* data, unsigned long long size,
                          const std::string& contentType, const std::string& charset);

private:
    // The texts of the commands before the reply's budget cuts them.
    std::string htmlText(const std::string& data, const std::string& charset,
                         const std::string& defaultCharset);
    std::string rtfText(const std::string& data, const std::string& charset,
                        const std::string& defaultCharset);
    std::string utf8Text(const std::string& data, const std::string& charset,
                         const std::string& defaultCharset);
    std::string decodeRtf(const std::string& data);
    IPCResponse<std::string> messageToText(bool withAttachments, const binary_buffer& data,
                                           plaintext::TextBudget& budget);
    std::string attachmentsText(CMimeBody* body, plaintext::TextBudget& budget);

    boost::shared_ptr<Builder<PlaintextInterface>> m_builder;
};
