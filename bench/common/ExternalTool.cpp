/*
 * Runs external programs through posix_spawnp, with standard output sent to /dev/null or to a
 * pipe, then reaps them with waitpid. spawnWithOutput builds the redirection and the argument
 * vector, and waitExit turns the wait status into an exit code. runToNullWithin adds a time limit
 * by polling a pidfd.
 */
#include "bench/common/ExternalTool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "Common/files/FileDescriptor.h"

extern char** environ;

namespace bench_common {
namespace {

using Fd = Utils::Files::FileDescriptor;

// Starts `args` with standard output going to `outFd`; answers its pid, or -1.
pid_t spawnWithOutput(const std::vector<std::string>& args, int outFd, int closeInChild)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    // runCapture passes the pipe's read end here so that the child does not hold it open.
    if (closeInChild >= 0)
        posix_spawn_file_actions_addclose(&actions, closeInChild);
    std::vector<char*> argv = argvOf(args);
    pid_t pid = -1;
    // posix_spawnp looks argv[0] up in PATH; any nonzero rc yields -1.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The exit code, or -1 when it did not exit normally.
int waitExit(pid_t pid)
{
    if (pid < 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal, such as runToNullWithin's SIGKILL, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool runToNull(const std::vector<std::string>& argv)
{
    Fd devNull(open("/dev/null", O_WRONLY));
    return waitExit(spawnWithOutput(argv, devNull.get(), -1)) == 0;
}

std::string runCapture(const std::vector<std::string>& argv, bool* ok)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    const pid_t pid = spawnWithOutput(argv, writeEnd.get(), readEnd.get());
    writeEnd.reset();  // so that the read below ends with the child's output
    std::string out;
    char buf[65536];
    ssize_t n;
    // When the spawn fails (pid -1), reading is skipped. Otherwise read returns 0 once every write
    // end has closed.
    while (pid >= 0 && (n = read(readEnd.get(), buf, sizeof(buf))) > 0)
        out.append(buf, static_cast<size_t>(n));
    const int status = waitExit(pid);
    if (ok != nullptr)
        *ok = status == 0;
    return out;
}

ToolRun runToNullWithin(const std::vector<std::string>& argv, int seconds)
{
    Fd devNull(open("/dev/null", O_WRONLY));
    const pid_t pid = spawnWithOutput(argv, devNull.get(), -1);
    if (pid < 0)
        return ToolRun::Failed;
    // A pidfd turns readable when the child ends, so the wait adds no polling delay.
    Fd ended(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    // If pidfd_open fails, the run has no time limit and waitExit blocks until the child ends.
    if (ended.get() >= 0) {
        pollfd wait{ended.get(), POLLIN, 0};
        // poll returns 0 only on timeout, for example 5000 ms for seconds = 5. The kill is
        // followed by a reap.
        if (poll(&wait, 1, seconds * 1000) == 0) {
            kill(pid, SIGKILL);
            waitExit(pid);
            return ToolRun::TimedOut;
        }
    }
    return waitExit(pid) == 0 ? ToolRun::Ok : ToolRun::Failed;
}

std::vector<char*> argvOf(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

bool toolAvailable(const std::string& name)
{
    // command -v exits 0 only when the name resolves; the name is spliced into the shell line
    // unquoted.
    return runToNull({"sh", "-c", "command -v " + name});
}

}  // namespace bench_common
