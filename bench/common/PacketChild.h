#pragma once
// A child program on two pipes, spoken to in {packet, 4} frames the way the Erlang runtime
// speaks to a port program.

#include <sys/types.h>

#include <string>
#include <vector>

#include "Common/files/FileDescriptor.h"

namespace bench_common {

class PacketChild {
public:
    // argv[0] is the program's path.
    explicit PacketChild(const std::vector<std::string>& argv);
    ~PacketChild();  // closes the child's input and waits for it to end
    PacketChild(const PacketChild&) = delete;
    PacketChild& operator=(const PacketChild&) = delete;

    // Writes one frame: the 4-byte big-endian length and the body.
    void send(const std::string& body);
    // Reads one frame and answers its body (valid until the next call).
    const std::string& receive();
    // Reads and drops bytes up to and including the first "\n" (a banner printed before the
    // frames start).
    void skipLine();
    pid_t pid() const { return m_pid; }

private:
    void readExact(char* to, std::size_t n);

    pid_t m_pid = -1;
    Utils::Files::FileDescriptor m_toChild;
    Utils::Files::FileDescriptor m_fromChild;
    std::string m_reply;
};

}  // namespace bench_common
