// YabaiProcess::run against real child processes (tests/unit/children).

#include "mover/yabai_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using Failure = Yabai::Failure;
using namespace std::chrono_literals;
using test::TempDir;
using test::waitUntil;

const std::string kChild = VANTOREL_TEST_CHILD;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written with O_CLOEXEC so no concurrently started child can hold it open for
// writing (which would make exec fail with ETXTBSY).
void writeFile(const std::string& path, const std::string& text, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Gone from /proc means exited AND reaped: a zombie still has its entry.
bool processGone(pid_t pid) {
    return !fs::exists("/proc/" + std::to_string(pid));
}

int openFdCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// The fds a child may legitimately inherit from this process: the ones
// without close-on-exec, as they are before the test starts any run.
std::set<int> inheritableFds() {
    std::set<int> fds{0, 1, 2};
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
            fds.insert(fd);
        }
    }
    return fds;
}

// ---- Table: simple runs --------------------------------------------------------------------

enum class Executable { child, nonExecutableFile, missingFile, directory };

struct Case {
    std::string name;
    Executable executable;
    std::vector<std::string> args;
    bool ok;
    ProcessOutput expected;    // when ok
    Failure::Kind failureKind; // when !ok
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

const std::vector<Case> kCases = {
    {"ExitZeroPrintsNothing", Executable::child, {"exit", "0"}, true, {0, "", ""}, {}},
    {"ExitStatusThreeKept", Executable::child, {"exit", "3"}, true, {3, "", ""}, {}},
    {"BothStreamsCaptured",
     Executable::child,
     {"say", "out text\n", "err \xE2\x9C\x93 text\n", "0"},
     true,
     {0, "out text\n", "err \xE2\x9C\x93 text\n"},
     {}},
    {"NonZeroExitIsNotAFailure",
     Executable::child,
     {"say", "", "oops\n", "42"},
     true,
     {42, "", "oops\n"},
     {}},
    {"ArgumentsReachChildVerbatimWithoutShell",
     Executable::child,
     {"say", "$HOME `id` *; | \"q\" 'a b'", "", "0"},
     true,
     {0, "$HOME `id` *; | \"q\" 'a b'", ""},
     {}},
    {"InvalidUTF8OnStderrGivesEmptyErr", Executable::child, {"bad-utf8"}, true, {0, "ok", ""}, {}},
    {"KilledBySignalIs128PlusSignal",
     Executable::child,
     {"kill-self", "9"},
     true,
     {137, "", ""},
     {}},
    {"NonExecutableFileIsNotInstalled",
     Executable::nonExecutableFile,
     {"-m", "query"},
     false,
     {},
     Failure::Kind::notInstalled},
    {"MissingFileIsNotInstalled",
     Executable::missingFile,
     {"-m", "query"},
     false,
     {},
     Failure::Kind::notInstalled},
    {"DirectoryIsNotInstalled",
     Executable::directory,
     {"-m", "query"},
     false,
     {},
     Failure::Kind::notInstalled},
};

class YabaiProcessRunnerTable : public ::testing::TestWithParam<Case> {};

TEST_P(YabaiProcessRunnerTable, Runs) {
    const Case& c = GetParam();
    TempDir dir("vantorel-runner");
    std::string executable;
    switch (c.executable) {
    case Executable::child:
        executable = kChild;
        break;
    case Executable::nonExecutableFile:
        executable = (dir.path() / "yabai").string();
        writeFile(executable, "#!/bin/sh\nexit 0\n", 0644);
        break;
    case Executable::missingFile:
        executable = (dir.path() / "no-such-yabai").string();
        break;
    case Executable::directory:
        executable = dir.path().string();
        break;
    }

    const auto result = YabaiProcess::run(executable, c.args);

    if (c.ok) {
        ASSERT_TRUE(result.ok()) << result.error().description();
        EXPECT_EQ(result->status, c.expected.status);
        EXPECT_EQ(result->out, c.expected.out);
        EXPECT_EQ(result->err, c.expected.err);
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), c.failureKind);
        EXPECT_EQ(result.error(), Failure::notInstalled());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, YabaiProcessRunnerTable, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return param.param.name; });

// ---- Runs with more to check ----------------------------------------------------------------

TEST(YabaiProcessRunner, Argv0IsTheExecutablePath) {
    const auto result = YabaiProcess::run(kChild, {"argv0", "b c"});
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result->out, kChild + "|3");
}

std::string pattern(char base, std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>(base + i % 26);
    }
    return text;
}

// Where `actual` first differs from `expected` (for the failure message only).
std::size_t firstDifference(const std::string& actual, const std::string& expected) {
    const auto [a, e] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return static_cast<std::size_t>(a - actual.begin());
}

TEST(YabaiProcessRunner, MegabytesOnBothStreamsArriveWithoutDeadlock) {
    // Anything well beyond a pipe's 64 KiB buffer shows the deadlock; under
    // ThreadSanitizer (slow page faults on its shadow memory) half as much keeps
    // the run far inside the 5 s limit on a loaded machine.
#if defined(__SANITIZE_THREAD__)
    constexpr std::size_t kBytes = 2 * 1024 * 1024 + 12345;
#else
    constexpr std::size_t kBytes = 4 * 1024 * 1024 + 12345;
#endif
    const auto started = std::chrono::steady_clock::now();
    const auto result = YabaiProcess::run(kChild, {"flood", std::to_string(kBytes)});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result->status, 0);
    ASSERT_EQ(result->out.size(), kBytes);
    ASSERT_EQ(result->err.size(), kBytes);
    const std::string expectedOut = pattern('a', kBytes);
    const std::string expectedErr = pattern('A', kBytes);
    EXPECT_TRUE(result->out == expectedOut)
        << "stdout differs at byte " << firstDifference(result->out, expectedOut);
    EXPECT_TRUE(result->err == expectedErr)
        << "stderr differs at byte " << firstDifference(result->err, expectedErr);
    // Information only (under ThreadSanitizer this run is the slowest part): no assertion.
    std::printf("run took %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

pid_t readPid(const std::string& pidFile) {
    if (!waitUntil([&] { return fs::exists(pidFile); }, 10s)) {
        return -1;
    }
    return static_cast<pid_t>(std::stol(readFile(pidFile)));
}

// A child still running at the time-out gets SIGTERM; one that ignores it gets
// SIGKILL after the kill grace. Either way it is reaped, and the call fails at
// once. The waits are the product's 5 s and 5 s cut short; the text still
// names the product's bound.
struct SlowChild {
    const char* name;
    const char* sleepSeconds; // longer than the wait for it below
    const char* onTerm;       // the test child's SIGTERM mode
    bool leavesMarker;        // its SIGTERM handler writes <pidfile>.term
    std::chrono::seconds gone;
};

std::ostream& operator<<(std::ostream& os, const SlowChild& c) {
    return os << c.name;
}

class YabaiProcessTimeOut : public ::testing::TestWithParam<SlowChild> {};

TEST_P(YabaiProcessTimeOut, ChildIsStoppedAndReaped) {
    const SlowChild& c = GetParam();
    TempDir dir("vantorel-runner");
    const std::string pidFile = (dir.path() / "pid").string();
    const std::vector<std::string> args{"sleep", c.sleepSeconds, pidFile, c.onTerm};

    const auto result =
        YabaiProcess::run(kChild, args, {.exit = 1500ms, .eofGrace = 1000ms, .killGrace = 1000ms});

    ASSERT_FALSE(result.ok());
    const std::string command =
        std::string("sleep ") + c.sleepSeconds + " " + pidFile + " " + c.onTerm;
    EXPECT_EQ(result.error(), Failure::timedOut(command));
    EXPECT_EQ(result.error().description(), "yabai did not answer within 5s (" + command + ")");
    const pid_t pid = readPid(pidFile);
    ASSERT_GT(pid, 0);
    if (c.leavesMarker) {
        // Without SIGTERM the child would sleep to its end and exit without it.
        EXPECT_TRUE(waitUntil([&] { return fs::exists(pidFile + ".term"); }, 30s));
    }
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }, c.gone)) << "child " << pid;
    if (!c.leavesMarker) {
        EXPECT_FALSE(fs::exists(pidFile + ".term"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YabaiProcessTimeOut,
    ::testing::Values(SlowChild{"HonoursSIGTERM", "10", "term", true, 30s},
                      // The reaper sends SIGKILL after the grace; the child would sleep 60 s.
                      SlowChild{"IgnoresSIGTERM", "60", "ignore-term", false, 40s}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(YabaiProcessRunner, GrandchildHoldingThePipesDoesNotHoldTheCall) {
    TempDir dir("vantorel-runner");
    const std::string pidFile = (dir.path() / "grandchild-pid").string();

    const auto result = YabaiProcess::run(kChild, {"grandchild", pidFile, "60"});

    const pid_t grandchild = readPid(pidFile);
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result->status, 7);
    // The streams never reach EOF (the grandchild sleeps 60 s): what was read
    // within the grace period is kept.
    EXPECT_EQ(result->out, "parent-out");
    EXPECT_EQ(result->err, "gc\n");
    if (grandchild > 0) {
        ::kill(grandchild, SIGKILL); // Not ours to reap: it was re-parented.
    }
}

TEST(YabaiProcessRunner, ConcurrentRunsAreIndependentAndLeakNoFdsIntoChildren) {
    const std::set<int> allowed = inheritableFds();
    constexpr int kThreads = 8;
    constexpr int kRunsPerThread = 25;
    std::vector<std::vector<std::string>> problems(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &allowed, &problems] {
            for (int i = 0; i < kRunsPerThread; ++i) {
                if (i % 2 == 0) {
                    const std::string text =
                        "thread " + std::to_string(t) + " run " + std::to_string(i);
                    const auto r = YabaiProcess::run(kChild, {"say", text, text + "!", "0"});
                    if (!r.ok() || r->out != text || r->err != text + "!" || r->status != 0) {
                        problems[t].push_back("say mixed up: " + text);
                    }
                    continue;
                }
                const auto r = YabaiProcess::run(kChild, {"fds"});
                if (!r.ok() || r->status != 0) {
                    problems[t].push_back("fds run failed");
                    continue;
                }
                std::istringstream fds(r->out);
                int fd;
                while (fds >> fd) {
                    if (allowed.count(fd) == 0) {
                        problems[t].push_back("child inherited fd " + std::to_string(fd));
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(problems[t].empty()) << "thread " << t << ": " << problems[t].front();
    }
}

// Isolation: ctest runs every test in its own process. When the whole binary
// runs in one process, the time-out tests above have already waited for their
// children to be reaped (the reaper closes its pidfd before reaping), so no
// reaper is left holding an fd or a child here.
TEST(YabaiProcessRunner, ThousandRunsLeakNoFdsAndLeaveNoZombies) {
    const std::string trueLike = fs::exists("/bin/true") ? "/bin/true" : kChild;
    const std::vector<std::string> args =
        trueLike == kChild ? std::vector<std::string>{"exit", "0"} : std::vector<std::string>{};
    for (int i = 0; i < 5; ++i) { // warm-up: lazily opened fds of the runtime
        ASSERT_TRUE(YabaiProcess::run(trueLike, args).ok());
    }
    const int before = openFdCount();

    for (int i = 0; i < 1000; ++i) {
        const auto result = YabaiProcess::run(trueLike, args);
        ASSERT_TRUE(result.ok()) << "run " << i << ": " << result.error().description();
        ASSERT_EQ(result->status, 0) << "run " << i;
    }

    EXPECT_EQ(openFdCount(), before);
    int status = 0;
    const pid_t zombie = ::waitpid(-1, &status, WNOHANG);
    EXPECT_LE(zombie, 0) << "an unreaped child: " << zombie;
}

} // namespace
} // namespace vantorel
