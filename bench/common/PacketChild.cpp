/*
 * Runs a child program with its standard input and output on two pipes and trades length-prefixed
 * frames with it. The constructor spawns the child and keeps the parent's pipe ends. send and
 * receive then exchange frames through them, and skipLine can drop a text line that comes before
 * the first frame. The destructor closes both pipes and then reaps the child.
 */
#include "bench/common/PacketChild.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "bench/common/ExternalTool.h"

extern char** environ;

namespace bench_common {

using Utils::Files::FileDescriptor;

PacketChild::PacketChild(const std::vector<std::string>& args)
{
    int in[2], out[2];
    if (pipe(in) != 0)
        throw std::runtime_error("pipe");
    // The child's pipe ends are held only in locals, so they last just for this constructor; the
    // parent keeps only its own ends in the members.
    FileDescriptor childIn(in[0]);
    m_toChild.reset(in[1]);
    if (pipe(out) != 0)
        throw std::runtime_error("pipe");
    FileDescriptor childOut(out[1]);
    m_fromChild.reset(out[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childIn.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOut.get(), STDOUT_FILENO);
    // Once the dup2 actions have run, the child closes all four raw descriptors, so it keeps only
    // its standard input and output.
    for (int fd : {in[0], in[1], out[0], out[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv = argvOf(args);
    // argv[0] is passed as the path, so posix_spawn does no PATH search.
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start " + args.at(0));
    }
}

PacketChild::~PacketChild()
{
    // Input is closed before waitpid, so a child reading its input sees end of file and can exit
    // instead of blocking the wait forever.
    m_toChild.reset();
    m_fromChild.reset();
    if (m_pid > 0) {
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

void PacketChild::send(const std::string& body)
{
    const auto n = static_cast<std::uint32_t>(body.size());
    // Big-endian length: a 300-byte body gives the bytes 0, 0, 1, 44.
    const char length[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    struct iovec parts[2] = {{const_cast<char*>(length), 4},
                             {const_cast<char*>(body.data()), body.size()}};
    if (!Utils::Files::writeAll(m_toChild.get(), parts, 2))
        throw std::runtime_error("child input closed");
}

const std::string& PacketChild::receive()
{
    unsigned char len[4];
    readExact(reinterpret_cast<char*>(len), 4);
    // The bytes are unsigned, so nothing is sign-extended: 00 00 01 2C gives 300. A zero length
    // leaves the reply empty and reads nothing.
    const std::size_t n = (std::size_t(len[0]) << 24) | (len[1] << 16) | (len[2] << 8) | len[3];
    m_reply.resize(n);
    readExact(&m_reply[0], n);
    return m_reply;
}

void PacketChild::skipLine()
{
    char c = 0;
    // One byte at a time, so nothing past the newline is consumed and the first frame stays
    // intact.
    do
        readExact(&c, 1);
    while (c != '\n');
}

void PacketChild::readExact(char* to, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = read(m_fromChild.get(), to + done, n - done);
        // End of file (0) and a read error (-1) both throw.
        if (got <= 0)
            throw std::runtime_error("child output closed");
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace bench_common
