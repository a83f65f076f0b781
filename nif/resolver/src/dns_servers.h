// The IPv4 DNS servers this machine is configured with. On Linux they come from the
// resolver configuration file ("nameserver" lines); this is the one place that knows where
// the servers are configured.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace resolver {

using ipv4_address = std::array<uint8_t, 4>;  // in network order: a.b.c.d is {a, b, c, d}

struct dns_list_result {
    bool ok = false;
    std::vector<ipv4_address> servers;  // distinct, in answer order
    std::string error;                  // the failure text when !ok
};

constexpr const char* default_conf_path = "/etc/resolv.conf";
constexpr size_t default_max_conf_bytes = 65536;
// The answer when the configuration does not exist.
constexpr const char* no_data_text = "No addresses were found for the requested parameters";

// The IPv4 servers named by the "nameserver" lines of a configuration text. IPv6 and
// unparsable addresses are skipped; duplicates collapse. The servers are ordered by their
// four bytes read as a little-endian number: by the last octet first, then the third, the
// second and the first (192.168.1.1 before 10.0.0.2 before 8.8.8.8).
std::vector<ipv4_address> parse_nameservers(std::string const& text);

// Reads at most max_bytes of the configuration at path and lists its servers. A missing file
// answers no_data_text, any other read failure the system's text for the error.
dns_list_result read_dns_servers(std::string const& path, size_t max_bytes);

}  // namespace resolver
