#pragma once
// A salvor_port child on two pipes, driven the way the Erlang runtime drives it: one
// {packet, 4} frame per request and per reply.

#include <string>
#include <sys/types.h>
#include <vector>

namespace salvor_bench {

class PortClient {
public:
    explicit PortClient(const std::string& program);
    ~PortClient();  // closes the program's input and waits for it to end
    PortClient(const PortClient&) = delete;
    PortClient& operator=(const PortClient&) = delete;

    // Sends {{Pid, Ref}, {inflate, Body}} and waits for the reply; answers its term size.
    std::size_t inflate(const std::vector<char>& body);

private:
    void writeAll(const std::string& bytes);
    void readExact(char* to, std::size_t n);

    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
    std::vector<char> m_reply;
};

}  // namespace salvor_bench
