// Term forms of letter summaries: a letter is a list of eighteen {Key, Value} pairs, a body
// part a tuple of two, an attachment a tuple of nine. The readers take the pairs in any order.
#pragma once

#include "Common/codec/ipcparams.h"
#include "mime/entity/MimeLetterInfo.h"

void addparam(CIPCParams& out, const MailBodyPartInfo& part);
void addparam(CIPCParams& out, const MailAttachmentInfo& attachment);
void addparam(CIPCParams& out, const MailLetterInfo& letter);

// True only when every key was found and its value read; every key is tried.
bool getparam(CIPCParams& in, MailBodyPartInfo& part);
bool getparam(CIPCParams& in, MailAttachmentInfo& attachment);
bool getparam(CIPCParams& in, MailLetterInfo& letter);
