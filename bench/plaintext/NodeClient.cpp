#include "bench/plaintext/NodeClient.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "bench/common/TermBytes.h"

namespace plaintext_bench {

namespace term = bench_common::term;

NodeClient::NodeClient(const std::string& relayScript, const std::string& driverDir)
    : m_node({"/usr/bin/escript", relayScript, driverDir})
{
    // The driver prints its banner on the node's standard output as it loads.
    m_node.skipLine();
}

bool NodeClient::call(const std::string& command, const std::string& data,
                      const std::string& charset, const std::string& defaultCharset)
{
    m_node.send(term::request(term::tuple(
        {term::atom(command),
         term::tuple({term::binary(data), term::string(charset), term::string(defaultCharset)})})));
    const std::string& answer = m_node.receive();
    return answer.size() > 4 && term::isOkReply(answer.substr(4));
}

long NodeClient::minorFaults() const
{
    // Field 10 of /proc/PID/stat; the command name (field 2) is in parentheses and has no ")".
    std::ifstream in("/proc/" + std::to_string(m_node.pid()) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 10 && fields >> field; ++i) {
    }
    return std::atol(field.c_str());
}

}  // namespace plaintext_bench
