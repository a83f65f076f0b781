#pragma once
// A salvor_port child on two pipes, driven the way the Erlang runtime drives it: one
// {packet, 4} frame per request and per reply.

#include <string>
#include <vector>

#include "bench/common/PacketChild.h"

namespace salvor_bench {

class PortClient {
public:
    explicit PortClient(const std::string& program) : m_child({program}) {}

    // Sends {{Pid, Ref}, {inflate, Body}} and waits for the reply; answers its term size.
    std::size_t inflate(const std::vector<char>& body);

private:
    bench_common::PacketChild m_child;
};

}  // namespace salvor_bench
