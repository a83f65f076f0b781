#pragma once
// Pieces of the Erlang external term format, for the requests benchmarks send to the
// deliverables (each piece without the version byte unless said).

#include <string>
#include <vector>

namespace bench_common {
namespace term {

std::string atom(const std::string& name);
std::string binary(const char* data, std::size_t size);
inline std::string binary(const std::string& bytes) { return binary(bytes.data(), bytes.size()); }
// STRING_EXT, or NIL for the empty text (texts up to 65535 bytes).
std::string string(const std::string& text);
std::string tuple(const std::vector<std::string>& elements);

// The version byte and {{Pid, Ref}, Call}, with a made-up caller that the reply names again.
std::string request(const std::string& call);
// Whether `reply` (a reply to request(), or its first bytes) has the body {ok, ...}.
bool isOkReply(const std::string& reply);

}  // namespace term
}  // namespace bench_common
