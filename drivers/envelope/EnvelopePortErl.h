// The command object of envelope_drv: MIME headers and messages, mail addresses, stored letter
// files, uploaded parts, Tiger digests and HTTP/ICAP heads, answered as terms. It keeps no
// state between requests, so one object serves any number of concurrent requests.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/tuple/tuple.hpp>

#include "Common/ErlUtils.h"
#include "drivers/envelope/EnvelopeErlHelper.h"
#include "drivers/envelope/LetterTerms.h"
#include "drivers/envelope/MimeTerms.h"
#include "mime/entity/MimeBody.h"
#include "mime/entity/MimeLetterInfo.h"

class EnvelopePortErl : public IEtermClass, public boost::enable_shared_from_this<EnvelopePortErl> {
public:
    typedef std::map<std::string, std::string> HeaderMap;
    typedef std::vector<std::pair<boost::shared_ptr<CMimeHeader>, boost::shared_ptr<binary_buffer>>>
        PartList;

    // Builds the packet parser's tables on first use.
    EnvelopePortErl();

    boost::shared_ptr<IBuilder> createBuilder() override;

    boost::tuple<MimeRequest, int> decodeRequest(const std::string& text);
    boost::tuple<MimeResponse, int> decodeResponse(const std::string& text);
    boost::tuple<boost::shared_ptr<CMimeHeader>, int> decodeHeader(const std::string& text);
    std::string encodeHeader(const std::vector<boost::shared_ptr<CMimeField>>& fields);
    boost::shared_ptr<CMimeBody> decodeMessage(const binary_buffer& message);
    PartList decodeMessageToArray(const HeaderMap& header, const binary_buffer& content);
    boost::tuple<std::string, std::string, std::string> parseEmail(const std::string& text);
    boost::tuple<std::string, std::string> rfc5321Parse(const std::string& text);
    boost::tuple<std::string, std::string, std::string, unsigned int>
    extractFile(const std::string& path, const std::string& folder);
    std::string extractFileName(const HeaderMap& header);
    binary_buffer extract(const binary_buffer& data, const std::string& encoding);
    std::string hashTiger(binary_buffer data);
    std::string hashTigerFile(const std::string& path);
    boost::shared_ptr<CMimeHeader> decodeHeaderFile(const std::string& path);
    MailLetterInfo getLetterInfo(const std::string& path);
    void test(const std::string& text);

    // A header from a text and a body loaded on its own. No command name reaches it.
    boost::shared_ptr<CMimeBody> decodeHeaderAndMessage(const std::string& header,
                                                        const binary_buffer& body);

private:
    boost::shared_ptr<Builder<EnvelopePortErl>> m_builder;
};
