// What one entity is as a part of a larger text: where it starts within its parent, how long its
// header, content and whole are, its type and names, and the same for its parts.
#pragma once

#include "Common/codec/ipcvalues.h"

#include <map>
#include <string>
#include <vector>

struct MessageInfo {
    std::string contentType;
    Optional<std::map<std::string, std::string>> contentTypeParams;
    Optional<std::string> name;
    std::string disposition;
    Optional<std::string> filename;
    std::string contentId;
    int offset = 0;
    int totalLength = 0;
    int headerLength = 0;
    int bodyLength = 0;
    int decodedLength = 0;
    std::vector<MessageInfo> children;
};
