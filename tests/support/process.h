#pragma once
// Child processes for the test desktop: spawned without a shell, stopped and reaped by pid only.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vantorel::test {

using namespace std::chrono_literals;

// {child fd, parent fd}: the parent fd becomes the child fd in the child.
using Redirects = std::vector<std::pair<int, int>>;

// Starts argv[0] (searched in PATH) with exactly `env`. The child gets an empty signal mask and
// default signal actions whatever the parent blocks. Throws std::system_error on failure.
pid_t spawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const Redirects& redirects = {});

// Waits up to `timeout` for the child to end and reaps it. Returns its wait status, or nothing
// while it still runs.
std::optional<int> waitProcess(pid_t pid, std::chrono::milliseconds timeout);

// SIGTERM, up to `grace` to end, then SIGKILL; always reaps. Returns the wait status.
int stopProcess(pid_t pid, std::chrono::milliseconds grace = 3s);

// Stops several children at once: all get SIGTERM first so their grace periods overlap.
void stopProcesses(const std::vector<pid_t>& pids, std::chrono::milliseconds grace = 3s);

// For a process that is not our child (one a program under test started): SIGTERM, up to
// `grace` to end, then SIGKILL. Its parent reaps it; gone means no longer running.
void stopForeignProcess(pid_t pid, std::chrono::milliseconds grace = 3s);

// The children a fixture started and has not yet seen end: each stopped by its pid, and all
// that are left at the fixture's end, never anything found by name.
class Children {
  public:
    pid_t add(pid_t pid) {
        pids_.push_back(pid);
        return pid;
    }
    bool has(pid_t pid) const;
    // Forgets a child that ended or was stopped elsewhere.
    void forget(pid_t pid);
    // As waitProcess(); a child seen ending is forgotten.
    std::optional<int> wait(pid_t pid, std::chrono::milliseconds timeout);
    // As stopProcess(), and forgotten.
    int stop(pid_t pid);
    // Takes every child still here, leaving none: for stopping them along with others.
    std::vector<pid_t> takeAll();
    // Stops every child still here at once; a pid reaped behind our back costs only itself.
    void stopAll(std::chrono::milliseconds grace = 3s);

  private:
    std::vector<pid_t> pids_;
};

// Whether `program` is an executable file in one of $PATH's folders.
bool onPath(const std::string& program);

// The processes `pid` has started that still run as its children.
std::vector<pid_t> childrenOf(pid_t pid);

// The shell's view of a wait status: the exit code, or 128 + the signal number.
int exitCode(int waitStatus);

struct RunResult {
    int status = -1; // exitCode() of the child
    std::string out;
    std::string err;
    bool timedOut = false; // killed after the time-out
};

// Runs a child to its end with stdin on /dev/null, collecting stdout and stderr.
RunResult runCapture(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::chrono::milliseconds timeout = 30s);

// `base` with each "K=V" of `overrides` replacing (or adding) K; a bare "K" removes K.
std::vector<std::string> withEnv(std::vector<std::string> base,
                                 const std::vector<std::string>& overrides);

// Opens `path` close-on-exec (mode 0600 when created); throws std::system_error.
int openFile(const std::filesystem::path& path, int flags);

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The programs an `strace -f -e trace=execve` log shows executed, in order:
// only the calls that succeeded.
std::vector<std::string> executedPrograms(const std::filesystem::path& straceLog);

// This process's environment as "K=V" strings.
std::vector<std::string> currentEnv();

} // namespace vantorel::test
