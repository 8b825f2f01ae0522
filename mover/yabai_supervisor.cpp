/*
 * Keeps one server process alive by a loop of launch, wait and relaunch. ensureRunning() probes
 * first: a server that answers is followed through its pid, otherwise start() spawns the binary.
 * In both cases a background task blocks until the process ends and hands the exit to
 * childExited(), which either schedules start() again or gives up. The running child's pid and the
 * recent exit times are shared between those threads under mutex_. Background tasks hold the
 * supervisor weakly, so it must be owned by a shared_ptr, as create() arranges.
 */
#include "mover/yabai_supervisor.h"

#include "common/app_info.h"
#include "common/child_process.h"
#include "common/log.h"
#include "common/notify.h"
#include "common/serial_queue.h"
#include "mover/yabai.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantorel {

namespace {

// An exit counts for less than 120 seconds, and the fourth counted one ends the restarts. Exits at
// 0, 30, 60 and 90 s give up at 90; exits at 0, 50, 100 and 120 s do not, since the first is
// dropped at exactly 120 and three remain.
constexpr auto kDeathWindow = std::chrono::seconds(120);
constexpr size_t kMaxDeaths = 3;
constexpr auto kRestartDelay = std::chrono::seconds(1);
constexpr auto kProbePause = std::chrono::milliseconds(200);
constexpr int kStartTimeoutSec = 10;

void notify(const std::string& body) {
    Notify::show(kProductName, body);
}

// "~/..." for paths under the home folder, as users are used to reading them.
std::string forDisplay(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (home && *home) {
        std::string prefix = home;
        // The slash keeps a sibling folder from matching: with HOME=/home/al, /home/al/x becomes
        // ~/x but /home/alice/x stays whole.
        if (prefix.back() != '/')
            prefix += '/';
        if (path.rfind(prefix, 0) == 0)
            return "~/" + path.substr(prefix.size());
    }
    return path;
}

// Allocated once and never freed, so a late caller cannot meet a destroyed function. No lock
// guards it: set it before another thread calls ensureRunning().
std::function<std::optional<pid_t>()>& installedFinder() {
    static auto* finder = new std::function<std::optional<pid_t>()>();
    return *finder;
}

} // namespace

void YabaiSupervisor::installServerFinder(std::function<std::optional<pid_t>()> finder) {
    installedFinder() = std::move(finder);
}

std::string YabaiSupervisor::defaultLogDir() {
    // A relative XDG_STATE_HOME is ignored, as is an empty one. Without HOME too, the path starts
    // at the root: /.local/state/vantorel.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return std::string(state) + "/vantorel";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/state/vantorel";
}

std::shared_ptr<YabaiSupervisor> YabaiSupervisor::create(Options options) {
    return std::shared_ptr<YabaiSupervisor>(new YabaiSupervisor(std::move(options)));
}

YabaiSupervisor& YabaiSupervisor::shared() {
    // Never destroyed: it lives as long as the process.
    static auto* instance = new std::shared_ptr<YabaiSupervisor>(create({defaultLogDir(), {}}));
    return **instance;
}

std::string YabaiSupervisor::logPath() const {
    return options_.logDir + "/yabai.log";
}

std::optional<pid_t> YabaiSupervisor::childPID() const {
    std::lock_guard lock(mutex_);
    return child_;
}

void YabaiSupervisor::ensureRunning() {
    const bool answers = static_cast<bool>(Yabai::spaces());
    const std::optional<std::string> url = Yabai::binaryURL();
    if (answers) {
        Log::general.info("yabai already running, using it");
        // Left running by an earlier launch: it needs the same watch as a
        // child, or its death would end every move for good.
        const auto& finder = options_.findServer ? options_.findServer : installedFinder();
        // Calling an empty std::function throws, so having no finder is treated as having no pid.
        const std::optional<pid_t> pid = finder ? finder() : std::nullopt;
        if (!pid)
            Log::general.error("yabai process not found; it will not be restarted");
        else if (!url)
            Log::general.error("yabai binary missing; it will not be restarted");
        else
            watchFound(*pid, *url);
        return;
    }
    if (!url) {
        Log::general.error("yabai binary missing; cannot start");
        notify("yabai is missing from the app bundle. Reinstall the app.");
        return;
    }
    start(*url);
}

Result<int, std::string> YabaiSupervisor::logHandle() {
    std::error_code ec;
    // An existing folder is success but returns false, so only ec tells a failure.
    std::filesystem::create_directories(options_.logDir, ec);
    if (ec)
        return Failed{"could not create " + options_.logDir + ": " + ec.message()};
    // O_APPEND: every write lands at the end, whatever the child does; nothing
    // is ever truncated.
    const int fd = ::open(logPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return Failed{"could not open " + logPath() + ": " + std::strerror(errno)};
    return fd;
}

void YabaiSupervisor::start(const std::string& url) {
    auto failed = [](const std::string& why) {
        Log::general.error("failed to launch yabai: " + why);
        notify("Failed to start yabai: " + why);
    };

    auto log = logHandle();
    if (!log) {
        failed(log.error());
        return;
    }
    // A group of its own: the server outlives the application, so a Ctrl-C
    // meant for the application must not reach it.
    const pid_t pid = sys::spawnChild(url, {}, STDOUT_FILENO, log.value(), sys::ProcessGroup::own);
    // Saved before close(), which may overwrite errno.
    const int spawnErrno = errno;
    ::close(log.value());
    if (pid < 0) {
        failed("could not start " + url + ": " + std::strerror(spawnErrno));
        return;
    }
    {
        // Stored before watch() begins: a child that dies at once could otherwise be reported
        // first, and its dead pid then stored as running.
        std::lock_guard lock(mutex_);
        child_ = pid;
    }
    watch(pid, url);
    Log::general.info("yabai launched pid=" + std::to_string(pid));
    waitUntilReachable(kStartTimeoutSec, pid);
}

void YabaiSupervisor::watch(pid_t pid, const std::string& url) {
    std::weak_ptr<YabaiSupervisor> weak = weak_from_this();
    asyncBackground([weak, pid, url] {
        // Blocks this background thread for the child's whole life. If the wait itself fails, the
        // exit is reported as status -1, reason 1; exit(3) gives 3 and 1, a kill by SIGKILL 9 and
        // 2.
        const int status = sys::waitForChild(pid);
        Exit exit{pid, -1, 1};
        if (status != -1 && WIFSIGNALED(status))
            exit = {pid, WTERMSIG(status), 2};
        else if (status != -1 && WIFEXITED(status))
            exit = {pid, WEXITSTATUS(status), 1};
        if (auto self = weak.lock())
            self->childExited(exit, url);
    });
}

void YabaiSupervisor::watchFound(pid_t pid, const std::string& url) {
    Log::general.info("watching yabai pid=" + std::to_string(pid));
    std::weak_ptr<YabaiSupervisor> weak = weak_from_this();
    asyncBackground([weak, pid, url] {
        // A pidfd cannot be fooled by a reused pid; the poll ends when it exits.
        // Gone already (ESRCH) counts as an exit.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            ::close(fd);
        } else if (errno != ESRCH) {
            // Failing to watch says nothing about the server's health, so no exit is reported:
            // that would launch a second one beside it.
            Log::general.error("cannot watch yabai pid=" + std::to_string(pid) + ": " +
                               std::strerror(errno));
            return;
        }
        // Not our child: its status is not ours to read.
        if (auto self = weak.lock())
            self->childExited({pid, -1, 1}, url);
    });
}

// The deadline is checked only between probes, so a slow probe can overrun it. A timeout of zero
// probes nothing and reports failure at once.
void YabaiSupervisor::waitUntilReachable(int timeoutSec, std::optional<pid_t> child) {
    const Clock::TimePoint deadline = clock().now() + std::chrono::seconds(timeoutSec);
    while (clock().now() < deadline) {
        // Its exit cleared (or a restart replaced) the child: nothing to wait for.
        if (child && childPID() != child)
            return;
        if (Yabai::spaces()) {
            Log::general.info("yabai socket live");
            return;
        }
        clock().sleepFor(kProbePause);
    }
    Log::general.error("yabai did not come up within " + std::to_string(timeoutSec) +
                       "s; may need Accessibility");
    notify("yabai did not start. Grant yabai Accessibility in System Settings.");
}

void YabaiSupervisor::childExited(const Exit& exit, const std::string& url) {
    Log::general.error("yabai exited status=" + std::to_string(exit.status) +
                       " reason=" + std::to_string(exit.reason));
    // Decided under the lock and acted on after it, so notifying never holds up childPID()
    // callers.
    bool giveUp = false;
    {
        std::lock_guard lock(mutex_);
        // A found server was never stored in child_, and a newer child may have replaced this one;
        // neither case may clear the pid.
        if (child_ == exit.pid)
            child_.reset();
        const Clock::TimePoint now = clock().now();
        std::erase_if(deaths_, [&](Clock::TimePoint t) { return now - t >= kDeathWindow; });
        deaths_.push_back(now);
        giveUp = deaths_.size() > kMaxDeaths;
    }

    const std::string status = std::to_string(exit.status);
    if (giveUp) {
        notify("yabai keeps stopping (exit " + status + "), so windows cannot be moved. See " +
               forDisplay(logPath()) + ", then quit and reopen the app.");
        return;
    }
    notify("yabai stopped (exit " + status + "). Restarting it.");
    std::weak_ptr<YabaiSupervisor> weak = weak_from_this();
    // Should the supervisor go away within the delay, nothing is restarted. A found server's
    // replacement comes from start(), so from then on it is watched as a child.
    asyncAfter(kRestartDelay, [weak, url] {
        if (auto self = weak.lock())
            self->start(url);
    });
}

} // namespace vantorel
