/*
 * Starts, waits for and stops the processes that tests use, and captures their output. Child
 * processes go through spawnProcess and are reaped by waitProcess, the stop functions or
 * runCapture; a pid may be reaped just once, and a later wait on it throws. Waiting returns the
 * raw wait status, which exitCode turns into a shell-style number. Processes that are not our
 * children cannot be reaped, so they are watched through /proc instead. The rest are small helpers
 * for files, PATH, strace logs and environment lists.
 */
#include "process.h"

#include "wait_until.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vantorel::test {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers borrow from `v`, which must outlive the result unchanged. The closing null is the
// end mark that the exec family expects.
std::vector<char*> cStrings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (const auto& s : v)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// The raw syscall: glibc 2.36's <sys/pidfd.h> lacks extern "C". -1 where the kernel has none.
int pidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Never negative, since poll() takes a negative timeout as "wait for ever".
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

// Reaps `pid` if it has ended. Throws if it is not our child (a bug in the caller).
bool tryReap(pid_t pid, int& status) {
    pid_t r;
    do
        r = waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r < 0)
        throw std::system_error(errno, std::generic_category(), "waitpid");
    // With WNOHANG, waitpid returns 0 while the child still runs, and `status` then means nothing.
    return r == pid;
}

int reapBlocking(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    return status;
}

} // namespace

pid_t spawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const Redirects& redirects) {
    if (argv.empty())
        throw std::invalid_argument("spawnProcess: empty command");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Two steps via high fds so one redirect's target never clobbers another's source.
    constexpr int kScratch = 200;
    // With three redirects the sources are first copied to 200, 201 and 202, and only then to
    // their targets. dup2 copies do not carry O_CLOEXEC, so the targets stay open in the new
    // program while the scratch ones need an explicit close.
    for (size_t i = 0; i < redirects.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, redirects[i].second,
                                         kScratch + static_cast<int>(i));
    for (size_t i = 0; i < redirects.size(); ++i) {
        posix_spawn_file_actions_adddup2(&actions, kScratch + static_cast<int>(i),
                                         redirects[i].first);
        posix_spawn_file_actions_addclose(&actions, kScratch + static_cast<int>(i));
    }

    // The runner blocks signals it waits for; children must not inherit that.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask, defaults;
    sigemptyset(&mask);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, which clearing the mask does not undo, so these
    // also go back to their default action.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    auto args = cStrings(argv);
    auto envp = cStrings(env);
    pid_t pid = -1;
    // The program is looked up in this process's PATH, not the one in `env`. The error comes back
    // as the return value, not in errno.
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot start " + argv[0]);
    return pid;
}

std::optional<int> waitProcess(pid_t pid, std::chrono::milliseconds timeout) {
    int status = 0;
    if (tryReap(pid, status))
        return status;
    auto deadline = Clock::now() + timeout;
    // The pid cannot have been reused here: an ended child keeps it until it is reaped.
    int fd = pidfdOpen(pid);
    if (fd >= 0) {
        // A pidfd turns readable when the child ends, so no polling loop is needed.
        pollfd p{fd, POLLIN, 0};
        int left;
        while ((left = msLeft(deadline)) > 0 && poll(&p, 1, left) < 0 && errno == EINTR) {
        }
        close(fd);
        // Whatever ended the poll, the reap decides: a child that ended right at the deadline
        // still counts as ended.
        if (tryReap(pid, status))
            return status;
        return std::nullopt;
    }
    // Kernels without pidfd: check a few times a second.
    if (waitUntil([&] { return tryReap(pid, status); }, timeout, 5ms))
        return status;
    return std::nullopt;
}

// Returns the raw wait status. A child that has already ended is reaped first and keeps its own
// status instead of being signalled. SIGKILL cannot be caught, so the last wait needs no bound.
int stopProcess(pid_t pid, std::chrono::milliseconds grace) {
    if (auto status = waitProcess(pid, 0ms))
        return *status;
    kill(pid, SIGTERM);
    if (auto status = waitProcess(pid, grace))
        return *status;
    kill(pid, SIGKILL);
    return reapBlocking(pid);
}

void stopProcesses(const std::vector<pid_t>& pids, std::chrono::milliseconds grace) {
    for (pid_t pid : pids)
        kill(pid, SIGTERM);
    // All are signalled before any is waited for, and they share one deadline: five slow processes
    // with a grace of 2 s take about 2 s together, not 10. Once it has passed, the rest get a wait
    // of 0 ms, which still reaps those that have ended.
    auto deadline = Clock::now() + grace;
    for (pid_t pid : pids) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (waitProcess(pid, std::max(left, 0ms)))
            continue;
        kill(pid, SIGKILL);
        reapBlocking(pid);
    }
}

bool Children::has(pid_t pid) const {
    return std::find(pids_.begin(), pids_.end(), pid) != pids_.end();
}

void Children::forget(pid_t pid) {
    std::erase(pids_, pid);
}

std::optional<int> Children::wait(pid_t pid, std::chrono::milliseconds timeout) {
    const std::optional<int> status = waitProcess(pid, timeout);
    // A pid that timed out stays listed, so that a later stopAll() still ends it.
    if (status)
        forget(pid);
    return status;
}

int Children::stop(pid_t pid) {
    // Forgotten first, so the pid is off the list even if stopProcess throws.
    forget(pid);
    return stopProcess(pid);
}

std::vector<pid_t> Children::takeAll() {
    // Leaves the list empty, so the caller alone now has to stop and reap these pids.
    return std::exchange(pids_, {});
}

void Children::stopAll(std::chrono::milliseconds grace) {
    try {
        stopProcesses(takeAll(), grace);
    } catch (const std::exception&) {
        // A pid reaped behind our back: the others were handled before and after it.
    }
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    // `<=` lets an empty last entry be tried too. An empty entry gives a relative path, that is,
    // the current directory.
    while (at <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        if (::access((std::filesystem::path(dirs.substr(at, end - at)) / program).c_str(), X_OK) ==
            0)
            return true;
        at = end + 1;
    }
    return false;
}

namespace {

// Still running: exists and is not a zombie waiting for its parent.
bool running(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the program name, which is in parentheses and may itself contain
    // ")", hence the search from the end: in "42 (a) b) S 1" it finds "S". A process that is gone
    // reads as an empty string and counts as not running.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool waitGone(pid_t pid, std::chrono::milliseconds timeout) {
    return static_cast<bool>(waitUntil([&] { return !running(pid); }, timeout));
}

} // namespace

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    // The kernel lists children per thread, so each thread of the process is read. With `ec`, a
    // process that is gone gives an empty list instead of an exception.
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::istringstream children(readFile(task.path() / "children"));
        for (pid_t child; children >> child;)
            out.push_back(child);
    }
    return out;
}

// Reaping is left to the real parent, so a zombie already counts as gone. It may wait `grace`
// twice, once after each signal.
void stopForeignProcess(pid_t pid, std::chrono::milliseconds grace) {
    if (!running(pid))
        return;
    kill(pid, SIGTERM);
    if (waitGone(pid, grace))
        return;
    kill(pid, SIGKILL);
    waitGone(pid, grace);
}

int exitCode(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    // As shells do it: a child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

RunResult runCapture(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::chrono::milliseconds timeout) {
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = -1;
    try {
        pid = spawnProcess(argv, env, {{0, devNull}, {1, outPipe[1]}, {2, errPipe[1]}});
    } catch (...) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], devNull})
            close(fd);
        throw;
    }
    // The parent must drop its own write ends, or the pipes would never reach end of file.
    for (int fd : {outPipe[1], errPipe[1], devNull})
        close(fd);

    RunResult result;
    // A background grandchild may keep the pipes open: the child's own end (pidfd) ends reading.
    int pidFd = pidfdOpen(pid);
    // poll() skips negative descriptors, so a closed pipe, or a pidfd the kernel could not give,
    // simply drops out of the set.
    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {pidFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    auto drain = [&](int i) {
        char buf[65536];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
            sinks[i]->append(buf, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            close(fds[i].fd);
            fds[i].fd = -1;
        }
        // True only when bytes came. An empty non-blocking pipe gives EAGAIN and false, with the
        // descriptor left open for the cleanup below.
        return n > 0;
    };

    auto deadline = Clock::now() + timeout;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int n = poll(fds, 3, msLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        // What was read so far is kept, and the status becomes 137 if the kill ended the child.
        if (n == 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents)
                drain(i);
        }
        if (fds[2].fd >= 0 && fds[2].revents) {
            // The child ended: take what is already written, without waiting for EOF.
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0)
                    continue;
                // Non-blocking, because a grandchild holding the pipe open would otherwise make
                // the last read hang.
                fcntl(fds[i].fd, F_SETFL, O_NONBLOCK);
                while (fds[i].fd >= 0 && drain(i)) {
                }
            }
            break;
        }
    }
    for (auto& p : fds) {
        if (p.fd >= 0)
            close(p.fd);
    }
    result.status = exitCode(reapBlocking(pid));
    return result;
}

int openFile(const std::filesystem::path& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    return fd;
}

// A file that cannot be opened gives an empty string, not an error; running() relies on this.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> executedPrograms(const std::filesystem::path& straceLog) {
    std::vector<std::string> programs;
    // Lines such as: 2322  execve("/usr/bin/sh", ["sh", ...], ...) = 0
    std::istringstream lines(readFile(straceLog));
    for (std::string line; std::getline(lines, line);) {
        // Only calls that succeeded count: a search along PATH also logs failed attempts, which
        // end in "= -1". The 8 below is the length of `execve("`.
        const std::size_t at = line.find("execve(\"");
        if (at == std::string::npos || line.find(") = 0") == std::string::npos)
            continue;
        const std::size_t from = at + 8;
        programs.push_back(line.substr(from, line.find('"', from) - from));
    }
    return programs;
}

// An entry with "=" replaces the variable; one without only removes it. "A=1" drops "A=0" but
// keeps "AB=2", because the character after the key must be "=".
std::vector<std::string> withEnv(std::vector<std::string> base,
                                 const std::vector<std::string>& overrides) {
    for (const auto& entry : overrides) {
        std::string key = entry.substr(0, entry.find('='));
        std::erase_if(base, [&](const std::string& e) {
            return e.size() > key.size() && e[key.size()] == '=' && e.starts_with(key);
        });
        if (entry.find('=') != std::string::npos)
            base.push_back(entry);
    }
    return base;
}

std::vector<std::string> currentEnv() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e)
        out.emplace_back(*e);
    return out;
}

} // namespace vantorel::test
