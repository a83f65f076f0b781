#pragma once
// plaintext_drv inside a real Erlang node: the node runs plaintext_relay.escript, which hands
// each request frame to a plaintext_drv port and answers the head of each reply.

#include <sys/types.h>

#include <string>

#include "bench/common/PacketChild.h"

namespace plaintext_bench {

class NodeClient {
public:
    NodeClient(const std::string& relayScript, const std::string& driverDir);

    // Sends {Command, {Data, Charset, Default}} and waits for the reply; false unless {ok, _}.
    bool call(const std::string& command, const std::string& data, const std::string& charset,
              const std::string& defaultCharset);
    // Minor page faults of the node process so far.
    long minorFaults() const;

private:
    bench_common::PacketChild m_node;
};

}  // namespace plaintext_bench
