#include "mover/yabai_process.h"

#include "common/child_process.h"
#include "common/fd.h"
#include "common/utf8.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace vantorel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Poll period when no pidfd is available and the exit must be polled for.
constexpr milliseconds kFallbackPoll{10};

// Keeps `fd` clear of 0..2 so that the child's dup2 actions onto 1 and 2 cannot
// clobber one another when the caller runs with a standard stream closed.
bool moveAboveStdio(Fd& fd) {
    if (fd.get() > 2) {
        return true;
    }
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
        return false;
    }
    fd = Fd(moved);
    return true;
}

// A close-on-exec pipe whose read end (ours) is non-blocking; the write end
// (the child's) stays blocking.
bool makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd = Fd(fds[0]);
    writeEnd = Fd(fds[1]);
    if (!moveAboveStdio(readEnd) || !moveAboveStdio(writeEnd)) {
        return false;
    }
    const int flags = ::fcntl(readEnd.get(), F_GETFL);
    return flags >= 0 && ::fcntl(readEnd.get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

// A pidfd for `pid` (always close-on-exec), or an invalid Fd when the kernel
// has none (before Linux 5.3); the caller then polls waitpid instead.
// Called through syscall(): glibc 2.36's <sys/pidfd.h> lacks extern "C", so its
// pidfd_open() does not link from C++.
Fd openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)));
#else
    (void)pid;
    return Fd();
#endif
}

int32_t statusFrom(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return -1;
}

int millisUntil(Clock::time_point limit, Clock::time_point now) {
    if (limit <= now) {
        return 0;
    }
    const auto left = std::chrono::ceil<milliseconds>(limit - now).count();
    return static_cast<int>(std::min<decltype(left)>(left, 60'000));
}

void sleepFor(milliseconds d) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(d.count() / 1000);
    ts.tv_nsec = static_cast<long>((d.count() % 1000) * 1'000'000);
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Waits up to `limit` for `pid` to exit, without reaping it.
bool waitForExit(pid_t pid, const Fd& pidfd, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto now = Clock::now();
        if (pidfd.valid()) {
            pollfd p{pidfd.get(), POLLIN, 0};
            const int r = ::poll(&p, 1, millisUntil(deadline, now));
            if (r > 0) {
                return true;
            }
            if (r < 0 && errno != EINTR) {
                sleepFor(kFallbackPoll); // ENOMEM: do not spin.
            }
        } else {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
                if (errno == EINTR) {
                    continue;
                }
                return true; // ECHILD: nothing left to wait for.
            }
            if (info.si_pid != 0) {
                return true;
            }
            if (now >= deadline) {
                return false;
            }
            sleepFor(std::min(milliseconds(20), milliseconds(millisUntil(deadline, now))));
        }
        if (Clock::now() >= deadline) {
            return false;
        }
    }
}

// Reaps the timed-out child `pid` (already sent SIGTERM): waits for it, kills
// it if it is still alive after `killGrace`, then waitpid()s exactly that pid.
// The pidfd is closed before the child is reaped, so once the pid is gone
// from /proc nothing of this run is left open.
void reap(pid_t pid, Fd pidfd, milliseconds killGrace) {
    if (!waitForExit(pid, pidfd, killGrace)) {
        ::kill(pid, SIGKILL); // Not reaped yet, so the pid cannot have been reused.
    }
    pidfd.reset();
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Hands the timed-out child to a detached reaper thread.
void reapInBackground(pid_t pid, Fd pidfd, milliseconds killGrace) {
    const int raw = pidfd.release();
    try {
        std::thread([pid, raw, killGrace] { reap(pid, Fd(raw), killGrace); }).detach();
        return;
    } catch (const std::system_error&) {
    }
    // No thread to be had (the lambda never ran, so the fd is still ours): make
    // sure the child dies now and reap it on the caller's thread.
    if (raw >= 0) {
        ::close(raw);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += args[i];
    }
    return text;
}

// One captured stream.
struct Stream {
    Fd fd;
    std::string data;

    // Reads what is available; closes the fd at end-of-file or on an error.
    void drain() {
        char buffer[64 * 1024];
        for (int round = 0; round < 16 && fd.valid(); ++round) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                data.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            fd.reset(); // EOF, or an error that ends the stream.
        }
    }
};

// The child's two streams, read through non-blocking pipes. Empty when the
// pipes or the child could not be made.
std::optional<pid_t> spawnCapturing(const std::string& executable,
                                    const std::vector<std::string>& args, Stream& out,
                                    Stream& err) {
    Fd outWrite;
    Fd errWrite;
    if (!makePipe(out.fd, outWrite) || !makePipe(err.fd, errWrite)) {
        return std::nullopt;
    }
    const pid_t pid = sys::spawnChild(executable, args, outWrite.get(), errWrite.get());
    // Our copies of the write ends close on return, so EOF means the child
    // (and anything it passed them to) is done with them.
    if (pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// A running child: its exit is noted once it can be reaped.
struct Child {
    pid_t pid = -1;
    Fd pidfd;
    bool exited = false;
    int32_t status = -1;
    milliseconds eofGrace{};
    Clock::time_point eofDeadline{};

    // A no-op while the child runs.
    void tryReap() {
        int waitStatus = 0;
        const pid_t r = ::waitpid(pid, &waitStatus, WNOHANG);
        if (r == pid) {
            status = statusFrom(waitStatus);
        } else if (r == 0 || (r < 0 && errno == EINTR)) {
            return;
        } // else ECHILD: reaped elsewhere (SIGCHLD ignored); status unknown (-1).
        exited = true;
        eofDeadline = Clock::now() + eofGrace;
        pidfd.reset();
    }
};

// One wait, up to `limit`, for output or the child's exit, and what it brought.
void pollOnce(Child& child, Stream& out, Stream& err, Clock::time_point limit) {
    pollfd fds[3];
    nfds_t count = 0;
    int outSlot = -1;
    int errSlot = -1;
    int pidSlot = -1;
    if (out.fd.valid()) {
        outSlot = static_cast<int>(count);
        fds[count++] = pollfd{out.fd.get(), POLLIN, 0};
    }
    if (err.fd.valid()) {
        errSlot = static_cast<int>(count);
        fds[count++] = pollfd{err.fd.get(), POLLIN, 0};
    }
    if (!child.exited && child.pidfd.valid()) {
        pidSlot = static_cast<int>(count);
        fds[count++] = pollfd{child.pidfd.get(), POLLIN, 0};
    }
    int timeout = millisUntil(limit, Clock::now());
    if (!child.exited && !child.pidfd.valid()) {
        timeout = std::min(timeout, static_cast<int>(kFallbackPoll.count()));
    }

    const int ready = ::poll(fds, count, timeout);
    if (ready < 0) {
        if (errno != EINTR) {
            sleepFor(kFallbackPoll); // ENOMEM: do not spin.
        }
        return;
    }
    constexpr short kReadable = POLLIN | POLLHUP | POLLERR | POLLNVAL;
    if (outSlot >= 0 && (fds[outSlot].revents & kReadable) != 0) {
        out.drain();
    }
    if (errSlot >= 0 && (fds[errSlot].revents & kReadable) != 0) {
        err.drain();
    }
    if (!child.exited && (!child.pidfd.valid() || (pidSlot >= 0 && fds[pidSlot].revents != 0))) {
        child.tryReap();
    }
}

// Reads both streams until the child has exited and closed them, or until
// `deadline` (while it runs) or the grace after its exit has passed.
void collect(Child& child, Stream& out, Stream& err, Clock::time_point deadline) {
    for (;;) {
        if (child.exited && !out.fd.valid() && !err.fd.valid()) {
            return;
        }
        const auto limit = child.exited ? child.eofDeadline : deadline;
        if (Clock::now() >= limit) {
            return;
        }
        pollOnce(child, out, err, limit);
    }
}

} // namespace

namespace YabaiProcess {

Result<ProcessOutput, Yabai::Failure> run(const std::string& executable,
                                          const std::vector<std::string>& args) {
    return run(executable, args, Limits{});
}

Result<ProcessOutput, Yabai::Failure>
run(const std::string& executable, const std::vector<std::string>& args, const Limits& limits) {
    Stream out;
    Stream err;
    const std::optional<pid_t> pid = spawnCapturing(executable, args, out, err);
    if (!pid) {
        return Failed{Yabai::Failure::notInstalled()};
    }
    Child child{*pid, openPidfd(*pid)};
    child.eofGrace = limits.eofGrace;
    collect(child, out, err, Clock::now() + limits.exit);

    if (!child.exited) {
        // Time-out. The child is not reaped, so its pid is still ours to signal.
        ::kill(child.pid, SIGTERM);
        out.fd.reset();
        err.fd.reset();
        reapInBackground(child.pid, std::move(child.pidfd), limits.killGrace);
        return Failed{Yabai::Failure::timedOut(joined(args))};
    }
    // Streams still open after the grace period keep what was read so far.
    out.fd.reset();
    err.fd.reset();
    ProcessOutput output;
    output.status = child.status;
    output.out = std::move(out.data);
    if (isValidUtf8(err.data)) {
        output.err = std::move(err.data);
    }
    return output;
}

} // namespace YabaiProcess
} // namespace vantorel
