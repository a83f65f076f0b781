/*
 * Starts grep -F -c -f as a child with posix_spawnp, with its stdout sent to a file beside the
 * input. It waits for the child and reads the printed line count back from that file. The time
 * covers the spawn, grep's whole run and its exit.
 */
#include "grep_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace pattern_bench {

grep_result run_grep(const std::string& pattern_file, const std::string& input_file)
{
    const std::string out = input_file + ".grep_out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* argv[] = {"grep", "-F", "-c", "-f", pattern_file.c_str(), input_file.c_str(),
                          nullptr};
    grep_result r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    // environ hands over this process's environment, so a locale set with setenv reaches grep.
    const int rc = posix_spawnp(&pid, "grep", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // When the spawn fails, r keeps seconds 0 and count -1.
    if (rc != 0)
        return r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream in(out);
    // grep exits 0 when lines matched and 1 when none did; any other end leaves count at -1.
    if (WIFEXITED(status) && WEXITSTATUS(status) <= 1)
        in >> r.count;
    std::remove(out.c_str());
    return r;
}

}  // namespace pattern_bench
