/*
 * Sends each body to the child as one inflate request frame and answers the size of the reply
 * frame.
 */
#include "bench/salvor/PortClient.h"

#include "bench/common/TermBytes.h"

namespace salvor_bench {

std::size_t PortClient::inflate(const std::vector<char>& body)
{
    namespace term = bench_common::term;
    m_child.send(term::request(
        term::tuple({term::atom("inflate"), term::binary(body.data(), body.size())})));
    return m_child.receive().size();
}

}  // namespace salvor_bench
