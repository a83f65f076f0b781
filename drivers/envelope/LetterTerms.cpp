#include "drivers/envelope/LetterTerms.h"

#include <cstdint>
#include <list>
#include <string>

namespace {

// A list of records as the writers leave it: its elements, or [[]] / [] for none.
template <class Record>
bool getRecordList(CIPCParams& in, std::list<Record>& out)
{
    if (in.getEmptyList())
        return true;
    CIPCParams::Inside list(in);
    if (!list.entered())
        return false;
    list.finish();
    while (in.gettype() != 0) {
        if (in.getEmptyList())
            continue;
        Record record;
        if (!getparam(in, record))
            return false;
        out.push_back(record);
    }
    return true;
}

template <class Record>
bool getRecordList(CIPCParams& in, const std::string& key, std::list<Record>& out)
{
    return getKeyed(in, key, [&out](CIPCParams& value) { return getRecordList(value, out); });
}

// The writer's form of an unset date is the empty text; it reads back as unset.
bool getDate(CIPCParams& in, const std::string& key, IDT& date)
{
    std::string text;
    if (!getparam(in, key, text))
        return false;
    date = IDT();
    return text.empty() || date.set(text, IDT::FromText);
}

// Unsigned values are written in the 4-digit big form, which the plain unsigned reader refuses.
bool getUnsigned(CIPCParams& in, const std::string& key, uint32_t& value)
{
    unsigned long long wide = 0;
    if (!getparam(in, key, wide) || wide > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(wide);
    return true;
}

}  // namespace

void addparam(CIPCParams& out, const MailBodyPartInfo& part)
{
    CIPCParams::InPlace tuple(out, E_IPC_SMALL_TUPLE_EXT);
    addparam(out, "body", part.body);
    addparam(out, "body_format", part.body_format);
    tuple.close();
}

void addparam(CIPCParams& out, const MailAttachmentInfo& a)
{
    CIPCParams::InPlace tuple(out, E_IPC_SMALL_TUPLE_EXT);
    addparam(out, "uid", a.uid);
    addparam(out, "filename", a.filename);
    addparam(out, "content_type", a.content_type);
    addparam(out, "content_type_media_params", a.content_type_media_params);
    addparam(out, "content_disposition", a.content_disposition);
    addparam(out, "local_filename", a.local_filename);
    addparam(out, "download_url", a.download_url);
    addparam(out, "storage_file_uid", a.storage_file_uid);
    addparam(out, "size", a.size);
    tuple.close();
}

void addparam(CIPCParams& out, const MailLetterInfo& l)
{
    CIPCParams::InPlace list(out, E_IPC_ARRAY);
    addparam(out, "uid", l.uid);
    addparam(out, "folder_uid", l.folder_uid);
    addparam(out, "subject", l.subject);
    addparam(out, "received_date", l.received_date);
    addparam(out, "date", l.date);
    addparam(out, "size", l.size);
    addparam(out, "from", l.from);
    addparam(out, "sender", l.sender);
    addparam(out, "mailing_list", l.mailing_list);
    addparam(out, "to", l.to);
    addparam(out, "cc", l.cc);
    addparam(out, "bcc", l.bcc);
    addparam(out, "reply_to", l.reply_to);
    addparam(out, "flags", l.flags);
    addparam(out, "priority", l.priority);
    addparam(out, "body_parts", l.body_parts);
    addparam(out, "attachments", l.attachments);
    addparam(out, "thread_parent_letter", l.thread_parent_letter);
    list.close();
}

bool getparam(CIPCParams& in, MailBodyPartInfo& part)
{
    // The cursor stays narrowed to the record's pairs; each key is looked up from there.
    CIPCParams::Inside record(in);
    if (!record.entered())
        return false;
    record.finish();
    bool ok = getparam(in, "body", part.body);
    ok = getparam(in, "body_format", part.body_format) && ok;
    return ok;
}

bool getparam(CIPCParams& in, MailAttachmentInfo& a)
{
    // The cursor stays narrowed to the record's pairs; each key is looked up from there.
    CIPCParams::Inside record(in);
    if (!record.entered())
        return false;
    record.finish();
    bool ok = getparam(in, "uid", a.uid);
    ok = getparam(in, "filename", a.filename) && ok;
    ok = getparam(in, "content_type", a.content_type) && ok;
    std::map<std::string, std::string> params;
    bool paramsRead = getparam(in, "content_type_media_params", params);
    // The writer's empty map is [[]], which the map reader takes for one entry that does not read.
    if (!paramsRead) {
        std::list<std::string> none;
        paramsRead = getRecordList(in, "content_type_media_params", none) && none.empty();
    }
    if (paramsRead)
        a.content_type_media_params = params;
    ok = paramsRead && ok;
    ok = getparam(in, "content_disposition", a.content_disposition) && ok;
    ok = getparam(in, "local_filename", a.local_filename) && ok;
    ok = getparam(in, "download_url", a.download_url) && ok;
    ok = getparam(in, "storage_file_uid", a.storage_file_uid) && ok;
    ok = getUnsigned(in, "size", a.size) && ok;
    return ok;
}

bool getparam(CIPCParams& in, MailLetterInfo& l)
{
    // The cursor stays narrowed to the record's pairs; each key is looked up from there.
    CIPCParams::Inside record(in);
    if (!record.entered())
        return false;
    record.finish();
    bool ok = getUnsigned(in, "uid", l.uid);
    ok = getUnsigned(in, "folder_uid", l.folder_uid) && ok;
    ok = getparam(in, "subject", l.subject) && ok;
    ok = getDate(in, "received_date", l.received_date) && ok;
    ok = getDate(in, "date", l.date) && ok;
    ok = getUnsigned(in, "size", l.size) && ok;
    ok = getparam(in, "from", l.from) && ok;
    ok = getparam(in, "sender", l.sender) && ok;
    ok = getparam(in, "mailing_list", l.mailing_list) && ok;
    ok = getparam(in, "to", l.to) && ok;
    ok = getparam(in, "cc", l.cc) && ok;
    ok = getparam(in, "bcc", l.bcc) && ok;
    ok = getparam(in, "reply_to", l.reply_to) && ok;
    ok = getparam(in, "flags", l.flags) && ok;
    ok = getparam(in, "priority", l.priority) && ok;
    ok = getRecordList(in, "body_parts", l.body_parts) && ok;
    ok = getRecordList(in, "attachments", l.attachments) && ok;
    ok = getUnsigned(in, "thread_parent_letter", l.thread_parent_letter) && ok;
    return ok;
}
