/*
 * Builds the byte pieces of Erlang external-term requests and checks replies. request prefixes a
 * call with the version byte and a fixed {Pid, Ref} caller. isOkReply expects that same caller to
 * be echoed back.
 */
#include "bench/common/TermBytes.h"

#include <cstdint>
#include <stdexcept>

namespace bench_common {
namespace term {
namespace {

// Big-endian, most significant byte first.
void put32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xff));
}

std::string caller()
{
    // A two-element tuple of the pid and the reference, built the same way each time so replies
    // can be matched against it.
    std::string t{char(104), 2};
    t.push_back(88);  // NEW_PID_EXT
    t += atom("bench@localhost");
    put32(t, 85);
    put32(t, 0);
    put32(t, 1);
    t.push_back(90);  // NEWER_REFERENCE_EXT with three id words
    t.push_back(0);
    t.push_back(3);
    t += atom("bench@localhost");
    put32(t, 1);
    put32(t, 7);
    put32(t, 8);
    put32(t, 9);
    return t;
}

}  // namespace

std::string atom(const std::string& name)
{
    if (name.size() > 255)
        throw std::invalid_argument("atom too long");
    // One length byte, so names are limited to 255 bytes.
    std::string t{char(115), static_cast<char>(name.size())};  // SMALL_ATOM_EXT
    return t + name;
}

std::string binary(const char* data, std::size_t size)
{
    std::string t(1, char(109));  // BINARY_EXT
    put32(t, static_cast<std::uint32_t>(size));
    t.append(data, size);
    return t;
}

std::string string(const std::string& text)
{
    if (text.empty())
        return std::string(1, char(106));  // NIL
    if (text.size() > 65535)
        throw std::invalid_argument("string too long");
    // Two-byte big-endian length: "abc" becomes 107, 0, 3, 'a', 'b', 'c'.
    std::string t{char(107), static_cast<char>(text.size() >> 8),
                  static_cast<char>(text.size() & 0xff)};
    return t + text;
}

std::string tuple(const std::vector<std::string>& elements)
{
    std::string t{char(104), static_cast<char>(elements.size())};  // SMALL_TUPLE_EXT
    for (const std::string& e : elements)
        t += e;
    return t;
}

std::string request(const std::string& call)
{
    std::string t{char(131), char(104), 2};
    return t + caller() + call;
}

bool isOkReply(const std::string& reply)
{
    // Built once: the version byte, the outer tuple header and the caller, which the reply has to
    // repeat.
    static const std::string prefix = request("");
    const std::string ok = atom("ok");
    // After the prefix comes a tuple tag and an arity byte, which is skipped (+2), and then
    // atom("ok") (115, 2, 'o', 'k'). A reply therefore needs at least six bytes past the prefix.
    return reply.size() >= prefix.size() + 2 + ok.size() &&
           reply.compare(0, prefix.size(), prefix) == 0 && reply[prefix.size()] == char(104) &&
           reply.compare(prefix.size() + 2, ok.size(), ok) == 0;
}

}  // namespace term
}  // namespace bench_common
