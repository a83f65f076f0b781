// The entries of the RFC 5322 grammars: one mailbox, or an address list of mailboxes and groups.
#pragma once

#include "mime/addresses/rfc5322_MailGroup.h"

#include <string>

namespace rfc5322 {

// Comments nest at most this deep (by default; a process-wide setting); deeper text is no
// match. The comment reader keeps a counter, not a call per level, so the setting bounds what
// is accepted, never the stack.
const int kDefaultCommentDepth = 32;
const int kCommentDepthCeiling = 1024;
// Clamped to 1..kCommentDepthCeiling.
void setMaxCommentDepth(int depth);
int maxCommentDepth();

class mailbox_object {
public:
    // The whole text is one mailbox; nothing is stored.
    static bool check(const std::string& text);
    // Empties `box`, then fills it as the text is read. True when the whole text is one mailbox;
    // a text that matches only in part leaves what was read.
    static bool parse(const std::string& text, MailBox& box);
};

class address_list_object {
public:
    // Empties `groups`, then fills them as the text is read. True when the whole text is one
    // address list; a text that matches only in part leaves the groups of the matching prefix.
    static bool parse(const std::string& text, MailGroups& groups);
};

}  // namespace rfc5322
