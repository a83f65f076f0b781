#include "nif/resolver/src/dns_servers.h"

#include "Common/files/FileDescriptor.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace resolver {

namespace {

std::string error_text(int code)
{
    char buf[256];
    return strerror_r(code, buf, sizeof buf);
}

// The address token of a "nameserver" line, or empty when the line is something else. The
// keyword must open the line and be followed by a blank, as the system resolver reads it.
std::string nameserver_token(std::string const& line)
{
    static const std::string keyword = "nameserver";
    if (line.compare(0, keyword.size(), keyword) != 0 || line.size() <= keyword.size())
        return std::string();
    size_t pos = keyword.size();
    if (line[pos] != ' ' && line[pos] != '\t')
        return std::string();
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos)
        return std::string();
    size_t const end = line.find_first_of(" \t\r", pos);
    return line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

uint32_t little_endian_key(ipv4_address const& a)
{
    return uint32_t(a[0]) | uint32_t(a[1]) << 8 | uint32_t(a[2]) << 16 | uint32_t(a[3]) << 24;
}

ipv4_address from_key(uint32_t key)
{
    return {uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16), uint8_t(key >> 24)};
}

}  // namespace

std::vector<ipv4_address> parse_nameservers(std::string const& text)
{
    std::set<uint32_t> keys;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string const token = nameserver_token(line);
        in_addr addr;
        if (token.empty() || inet_aton(token.c_str(), &addr) == 0)
            continue;
        ipv4_address a;
        std::memcpy(a.data(), &addr.s_addr, 4);
        keys.insert(little_endian_key(a));
    }
    std::vector<ipv4_address> servers;
    for (uint32_t key : keys)
        servers.push_back(from_key(key));
    return servers;
}

dns_list_result read_dns_servers(std::string const& path, size_t max_bytes)
{
    dns_list_result result;
    // The NIF runs on a scheduler: a FIFO without a writer must not block the open, and a
    // device that never ends is no configuration.
    struct stat info;
    Utils::Files::FileDescriptor const fd = Utils::Files::openRegularFile(path, info);
    if (!fd.valid()) {
        result.error = errno == ENOENT ? no_data_text : error_text(errno);
        return result;
    }
    std::string text;
    bool const read = max_bytes == 0 ||
                      Utils::Files::readInChunks(fd.get(), 4096, [&](char const* data, size_t n) {
                          text.append(data, std::min(n, max_bytes - text.size()));
                          return text.size() < max_bytes;
                      });
    if (!read) {
        result.error = error_text(errno);
        return result;
    }
    // A line cut by the size limit could name another address ("8.8.8.8" cut to "8.8").
    if (text.size() >= max_bytes)
        text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n'));
    result.servers = parse_nameservers(text);
    result.ok = true;
    return result;
}

}  // namespace resolver
