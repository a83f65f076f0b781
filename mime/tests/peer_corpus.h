// The real messages both peer runs and the MIME benchmarks read: the email test data of the
// Python test suite. Header-only so that tests and benchmarks share it without a library.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace mime_peer {

struct CorpusMessage {
    std::string name;
    std::string bytes;
};

// MIME_PEER_CORPUS overrides the folder, for a host whose Python lives elsewhere.
inline std::string corpusFolder()
{
    const char* folder = std::getenv("MIME_PEER_CORPUS");
    return folder != nullptr && *folder != '\0' ? folder
                                                : "/usr/lib/python3.11/test/test_email/data";
}

inline bool isMessageFile(const std::string& name)
{
    return name.size() > 8 && name.compare(0, 4, "msg_") == 0 &&
           name.compare(name.size() - 4, 4, ".txt") == 0;
}

// Every msg_*.txt of the folder, sorted by name; empty when the folder is absent.
inline std::vector<CorpusMessage> loadCorpus(const std::string& folder = corpusFolder())
{
    std::vector<CorpusMessage> messages;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return messages;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (!isMessageFile(name))
            continue;
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        messages.push_back({name, bytes.str()});
    }
    closedir(dir);
    std::sort(messages.begin(), messages.end(),
              [](const CorpusMessage& a, const CorpusMessage& b) { return a.name < b.name; });
    return messages;
}

// The message with every line ending in CR LF, as it travels over SMTP: a lone LF gets its CR,
// an existing CR LF is kept.
inline std::string toCrlf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace mime_peer
