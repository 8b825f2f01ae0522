#pragma once
// Keeps a `yabai` server answering: uses one that already answers, or starts
// the shipped one with its standard error appended to a log file, restarts
// either when it exits, and gives up after four exits within two minutes.

#include "common/clock.h"
#include "common/result.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantorel {

class YabaiSupervisor : public std::enable_shared_from_this<YabaiSupervisor> {
  public:
    struct Options {
        // The folder holding "yabai.log".
        std::string logDir;
        // The pid of the server that answers now, when it can be told; a server
        // found running is watched through it. Empty: the installed finder.
        std::function<std::optional<pid_t>()> findServer;
    };

    // How a supervised child ended. `reason` is 1 for a normal exit (status is
    // the exit code) and 2 for an uncaught signal (status is the signal number).
    struct Exit {
        pid_t pid;
        int32_t status;
        int64_t reason;
    };

    static std::shared_ptr<YabaiSupervisor> create(Options options);
    // The process's instance, logging under $XDG_STATE_HOME/vantorel.
    static YabaiSupervisor& shared();
    // The default log folder: $XDG_STATE_HOME/vantorel (~/.local/state/vantorel).
    static std::string defaultLogDir();
    // How the application tells a running server's pid (the server's socket
    // lives with the platform, which this folder cannot reach).
    static void installServerFinder(std::function<std::optional<pid_t>()> finder);

    // Called once at start-up on a background thread; blocks while it probes
    // and, after starting a child, for up to about 10 s more.
    void ensureRunning();

    void start(const std::string& url);
    void childExited(const Exit& exit, const std::string& url);
    // A descriptor open for appending to the log file; the error text otherwise.
    Result<int, std::string> logHandle();
    // Probes until a server answers or `timeoutSec` have passed; when given
    // the child that should answer, also stops as soon as that child exits
    // (its exit has a report of its own).
    void waitUntilReachable(int timeoutSec, std::optional<pid_t> child = std::nullopt);

    std::string logPath() const;
    // The running child's pid, if this supervisor started one that still runs.
    std::optional<pid_t> childPID() const;

  private:
    explicit YabaiSupervisor(Options options) : options_(std::move(options)) {}
    void watch(pid_t pid, const std::string& url);
    // Watches a server this process did not start, which it cannot wait for.
    void watchFound(pid_t pid, const std::string& url);

    const Options options_;
    mutable std::mutex mutex_; // guards child_ and deaths_, written from several threads
    std::optional<pid_t> child_;
    std::vector<Clock::TimePoint> deaths_;
};

} // namespace vantorel
