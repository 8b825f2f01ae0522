#include "common/child_process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantorel::sys {

pid_t spawnChild(const std::string& executable, const std::vector<std::string>& args, int outFd,
                 int errFd, ProcessGroup group) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    posix_spawnattr_t attr;
    if (::posix_spawnattr_init(&attr) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return -1;
    }

    // dup2 clears close-on-exec on 1 and 2 only (also when the descriptor is
    // already 1 or 2); every other descriptor of ours stays behind.
    int err = ::posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (!err)
        err = ::posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);

    // The child starts with no blocked signals and SIGTERM/SIGPIPE at their
    // defaults whatever the calling thread blocks or ignores, so that a
    // termination request works.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    if (!err)
        err = ::posix_spawnattr_setsigmask(&attr, &none);
    if (!err)
        err = ::posix_spawnattr_setsigdefault(&attr, &defaults);
    int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (group == ProcessGroup::own) {
        flags |= POSIX_SPAWN_SETPGROUP;
        if (!err)
            err = ::posix_spawnattr_setpgroup(&attr, 0);
    }
    if (!err)
        err = ::posix_spawnattr_setflags(&attr, static_cast<short>(flags));

    pid_t pid = -1;
    // glibc reports exec failures (ENOENT, EACCES, ENOEXEC, ...) through the
    // return value and reaps the failed child itself.
    if (!err)
        err = ::posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    if (err) {
        errno = err;
        return -1;
    }
    return pid;
}

int waitForChild(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid)
            return status;
        if (r < 0 && errno == EINTR)
            continue;
        return -1;
    }
}

} // namespace vantorel::sys
