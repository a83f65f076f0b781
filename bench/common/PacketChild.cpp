#include "bench/common/PacketChild.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace bench_common {

PacketChild::PacketChild(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe");
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    m_toChild = in[1];
    m_fromChild = out[0];
    if (rc != 0) {
        m_pid = -1;
        close(m_toChild);
        close(m_fromChild);
        throw std::runtime_error("cannot start " + args.at(0));
    }
}

PacketChild::~PacketChild() {
    close(m_toChild);
    close(m_fromChild);
    if (m_pid > 0) {
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

void PacketChild::send(const std::string& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    const char length[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    writeAll(length, 4);
    writeAll(body.data(), body.size());
}

const std::string& PacketChild::receive() {
    unsigned char len[4];
    readExact(reinterpret_cast<char*>(len), 4);
    const std::size_t n = (std::size_t(len[0]) << 24) | (len[1] << 16) | (len[2] << 8) | len[3];
    m_reply.resize(n);
    readExact(&m_reply[0], n);
    return m_reply;
}

void PacketChild::skipLine() {
    char c = 0;
    do readExact(&c, 1);
    while (c != '\n');
}

void PacketChild::writeAll(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(m_toChild, data + done, size - done);
        if (n <= 0) throw std::runtime_error("child input closed");
        done += static_cast<std::size_t>(n);
    }
}

void PacketChild::readExact(char* to, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = read(m_fromChild, to + done, n - done);
        if (got <= 0) throw std::runtime_error("child output closed");
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace bench_common
