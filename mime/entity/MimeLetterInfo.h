// Letter summaries: the displayable texts of a letter and its addresses rendered for display.
#pragma once

#include "Common/codec/IDT.h"
#include "mime/addresses/rfc5322.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>

class CMimeBody;

struct MailBodyPartInfo {
    std::string body;         // the text in UTF-8
    std::string body_format;  // the lower-case subtype: "plain", "html", ...
};

struct MailAttachmentInfo {
    std::string uid;
    std::string filename;
    std::string content_type;
    std::map<std::string, std::string> content_type_media_params;
    std::string content_disposition;
    std::string local_filename;
    std::string download_url;
    std::string storage_file_uid;
    uint32_t size = 0;
};

struct MailLetterInfo {
    uint32_t uid = 0;
    uint32_t folder_uid = 0;
    std::string subject;
    IDT received_date;
    IDT date;
    uint32_t size = 0;
    std::string from;
    std::string sender;
    std::string mailing_list;
    std::string to;
    std::string cc;
    std::string bcc;
    std::string reply_to;
    std::string flags;
    std::string priority;
    std::list<MailBodyPartInfo> body_parts;
    std::list<MailAttachmentInfo> attachments;
    uint32_t thread_parent_letter = 0;
};

// Appends the displayable texts of an entity, one record per text part; inside
// multipart/alternative and multipart/related the first text, replaced by a later html text.
// No further text is taken once the texts taken hold `most` bytes (a reader that answers at
// most that much text converts no more).
void findText(CMimeBody* entity, std::list<MailBodyPartInfo>& out, size_t most = SIZE_MAX);

// Display forms whose names can never break out of their quotes.
std::string safeMailString(const rfc5322::MailBox& box);
std::string safeMailString(const rfc5322::MailGroup& group);
std::string safeMailString(const rfc5322::MailGroups& groups);
