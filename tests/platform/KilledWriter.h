#pragma once

#include <QtGlobal>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

// Kill tests: a writer in a child process reports through a pipe how many
// records it has finished, and is killed once it has reported enough.
namespace talvis::dbf::testing {

struct KilledWriter {
    qint32 done = 0;    // the last count the child reported, those just before the kill included
    bool killed = true; // false when the child ended on its own
    int exitCode = 0;   // then, how it ended
};

// The writer is given the pipe's end to report on and must never return.
inline KilledWriter killWriterAfter(qint32 target, const std::function<void(int reportFd)> &writer)
{
    KilledWriter result;
    int fds[2];
    if (pipe(fds) != 0)
        return {0, false, -1};
    const pid_t child = fork();
    if (child < 0)
        return {0, false, -1};
    if (child == 0) {
        close(fds[0]);
        writer(fds[1]);
        _exit(99);
    }
    close(fds[1]);
    qint32 value = 0;
    while (result.done < target && read(fds[0], &value, sizeof value) == sizeof value)
        result.done = value;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    while (read(fds[0], &value, sizeof value) == sizeof value)
        result.done = value;
    close(fds[0]);
    result.killed = WIFSIGNALED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace talvis::dbf::testing
