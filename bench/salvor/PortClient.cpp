#include "bench/salvor/PortClient.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

extern char** environ;

namespace salvor_bench {
namespace {

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void putAtom(std::string& out, const std::string& name) {
    out.push_back(115);  // SMALL_ATOM_EXT
    out.push_back(static_cast<char>(name.size()));
    out += name;
}

// {{Pid, Ref}, {inflate, Body}} in the external term format, version byte first.
std::string inflateRequest(const std::vector<char>& body) {
    std::string t{char(131), char(104), 2, char(104), 2};
    t.push_back(88);  // NEW_PID_EXT
    putAtom(t, "bench@localhost");
    put32(t, 85);
    put32(t, 0);
    put32(t, 1);
    t.push_back(90);  // NEWER_REFERENCE_EXT with three id words
    t.push_back(0);
    t.push_back(3);
    putAtom(t, "bench@localhost");
    put32(t, 1);
    put32(t, 7);
    put32(t, 8);
    put32(t, 9);
    t += {char(104), 2};
    putAtom(t, "inflate");
    t.push_back(109);  // BINARY_EXT
    put32(t, static_cast<std::uint32_t>(body.size()));
    t.append(body.begin(), body.end());
    std::string frame;
    put32(frame, static_cast<std::uint32_t>(t.size()));
    return frame + t;
}

}  // namespace

PortClient::PortClient(const std::string& program) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const int rc = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    m_toChild = in[1];
    m_fromChild = out[0];
    if (rc != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start " + program);
    }
}

PortClient::~PortClient() {
    close(m_toChild);
    close(m_fromChild);
    if (m_pid > 0) {
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

std::size_t PortClient::inflate(const std::vector<char>& body) {
    writeAll(inflateRequest(body));
    unsigned char len[4];
    readExact(reinterpret_cast<char*>(len), 4);
    const std::size_t n = (std::size_t(len[0]) << 24) | (len[1] << 16) | (len[2] << 8) | len[3];
    m_reply.resize(n);
    readExact(m_reply.data(), n);
    return n;
}

void PortClient::writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_toChild, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("port input closed");
        done += static_cast<std::size_t>(n);
    }
}

void PortClient::readExact(char* to, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = read(m_fromChild, to + done, n - done);
        if (got <= 0) throw std::runtime_error("port output closed");
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace salvor_bench
