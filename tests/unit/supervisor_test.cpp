/*
 * Runs YabaiSupervisor against a fake yabai whose server is a real process, so that the tests can
 * kill it and see what follows. ensureRunning either takes over a server that already answers or
 * launches one and probes until it does; an exit then leads to a restart or, after too many, to
 * giving up. The tests read the outcome from the captured log and notifications, the fake clock's
 * sleeps and the files the server writes. Restarts run in the background, so a test has to let
 * them end before what they use goes away.
 */
#include "common/child_process.h"
#include "common/serial_queue.h"
#include "mover/yabai_supervisor.h"
#include "tests/fakes/fake_services.h"
#include "tests/fakes/fake_yabai.h"
#include "tests/support/wait_until.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <signal.h>
#include <sys/wait.h>
#include <thread>

using namespace vantorel;
using namespace std::chrono_literals;
using namespace vantorel::test;

namespace {

constexpr const char* kRestarting = "yabai stopped (exit ";
constexpr const char* kGivingUp = "yabai keeps stopping (exit ";
constexpr const char* kNotStarted =
    "yabai did not start. Grant yabai Accessibility in System Settings.";
constexpr const char* kOneSpace = R"([{"id":1,"uuid":"","index":1,"display":1,"type":"user"}])";

// The supervisor is declared last, so the fakes exist before it is created. Its second option is
// left empty here; tests that need to find the pid of a server already running create a supervisor
// of their own.
struct SupervisorTest : ::testing::Test {
    FakeClock clock;
    CapturingLog log;
    CapturingNotify notify;
    FakeYabai yabai{/*needsServer=*/true};
    std::string logDir = yabai.dir() + "/state/vantorel";
    std::shared_ptr<YabaiSupervisor> supervisor = YabaiSupervisor::create({logDir, {}});

    SupervisorTest() { yabai.put("spaces.json", kOneSpace); }

    // Restarts and exit watches run in the background; the fakes they use
    // must outlive them.
    ~SupervisorTest() override {
        supervisor.reset();
        EXPECT_TRUE(waitUntil([] { return backgroundWorkInFlight() == 0; }));
    }

    // Lets go of the supervisor first, and waits until no restart under way
    // holds it any more, so that stopping the last child restarts nothing.
    void stopChild() {
        // The weak pointer sees the last reference go without holding one itself.
        std::weak_ptr<YabaiSupervisor> weak = supervisor;
        supervisor.reset();
        ASSERT_TRUE(waitUntil([&] { return weak.expired(); }));
        // Read only now, because a restart still under way could have replaced the pid in the
        // file.
        const pid_t pid = std::stoi(yabai.read("server.pid"));
        ::kill(pid, SIGKILL);
        // Signal 0 only asks whether the process exists. A killed child exists until it has been
        // reaped, so this waits for that too.
        waitUntil([&] { return ::kill(pid, 0) != 0; });
    }

    // Restarts come a second apart: every wait here ends well within this.
    static Waited waitUntil(const std::function<bool()>& done,
                            std::source_location where = std::source_location::current()) {
        return test::waitUntil(done, 30s, 10ms, where);
    }

    bool hasLine(const std::string& line) {
        auto lines = log.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

} // namespace

// A server left running by an earlier launch is used, and watched like a
// child: its death restarts it by the same policy.
TEST_F(SupervisorTest, UsesAServerThatAlreadyAnswersAndRestartsItWhenItDies) {
    const pid_t server = sys::spawnChild(yabai.binary(), {}, 1, 2);
    ASSERT_GT(server, 0);
    // The lambda below passes this file's text to std::stoi, which throws on an empty string.
    ASSERT_TRUE(waitUntil([&] { return !yabai.read("server.pid").empty(); }));
    supervisor = YabaiSupervisor::create(
        {logDir, [&]() -> std::optional<pid_t> { return std::stoi(yabai.read("server.pid")); }});

    supervisor->ensureRunning();

    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "info general: yabai already running, using it",
                               "info general: watching yabai pid=" + std::to_string(server)}));
    // The supervisor has launched nothing yet, so there is no child pid and no log folder.
    EXPECT_FALSE(supervisor->childPID());
    EXPECT_TRUE(notify.bodies().empty());
    EXPECT_FALSE(std::filesystem::exists(logDir));

    ::kill(server, SIGKILL);
    // The test spawned this server, so the test has to reap it.
    sys::waitForChild(server);
    ASSERT_TRUE(notify.waitFor(kRestarting));
    // The supervisor reports -1 for a server it did not start; a child of its own killed the same
    // way gives 9.
    EXPECT_EQ(notify.bodiesStartingWith(kRestarting),
              (std::vector<std::string>{"yabai stopped (exit -1). Restarting it."}));
    ASSERT_TRUE(waitUntil([&] {
        auto pid = supervisor->childPID();
        return pid && hasLine("info general: yabai launched pid=" + std::to_string(*pid));
    }));
    EXPECT_TRUE(waitUntil([] { return static_cast<bool>(Yabai::spaces()); }));
    EXPECT_EQ(yabai.read("starts"), "2\n");
    stopChild();
}

// Without its pid there is nothing to watch: said once, and the server is
// still used.
TEST_F(SupervisorTest, AServerWhoseProcessIsUnknownIsUsedUnwatched) {
    const pid_t server = sys::spawnChild(yabai.binary(), {}, 1, 2);
    ASSERT_GT(server, 0);
    ASSERT_TRUE(waitUntil([&] { return !yabai.read("server.pid").empty(); }));
    supervisor = YabaiSupervisor::create({logDir, [] { return std::optional<pid_t>(); }});

    supervisor->ensureRunning();

    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "info general: yabai already running, using it",
                  "error general: yabai process not found; it will not be restarted"}));
    EXPECT_FALSE(supervisor->childPID());
    ::kill(server, SIGKILL);
    sys::waitForChild(server);
}

TEST_F(SupervisorTest, MissingBinaryIsReportedWithoutWaiting) {
    Yabai::setExecutableDirForTesting(yabai.dir() + "/nowhere");
    supervisor->ensureRunning();
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"error general: yabai binary missing; cannot start"}));
    EXPECT_EQ(notify.bodies(), (std::vector<std::string>{
                                   "yabai is missing from the app bundle. Reinstall the app."}));
    EXPECT_EQ(notify.titles(), (std::vector<std::string>{"Vantorel"}));
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(SupervisorTest, StartsTheShippedServerAndRestartsItWhenItDies) {
    supervisor->ensureRunning();
    const auto first = supervisor->childPID();
    ASSERT_TRUE(first);
    EXPECT_TRUE(hasLine("info general: yabai launched pid=" + std::to_string(*first)));
    EXPECT_TRUE(hasLine("info general: yabai socket live"));

    ::kill(*first, SIGKILL);
    ASSERT_TRUE(notify.waitFor(kRestarting));
    // 9 is the number of SIGKILL: for a death by signal, the status holds the signal.
    EXPECT_EQ(notify.bodiesStartingWith(kRestarting),
              (std::vector<std::string>{"yabai stopped (exit 9). Restarting it."}));
    EXPECT_TRUE(hasLine("error general: yabai exited status=9 reason=2"));
    ASSERT_TRUE(waitUntil([&] {
        auto pid = supervisor->childPID();
        return pid && *pid != *first &&
               hasLine("info general: yabai launched pid=" + std::to_string(*pid));
    }));
    // The 1 s pause before the restart lies among the 200 ms pauses between probes, so it is
    // searched for and not expected at a fixed place.
    const auto sleeps = clock.sleeps();
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 1s), sleeps.end());

    // Both starts wrote into the same log, one after the other.
    waitUntil([&] { return yabai.read("state/vantorel/yabai.log").size() > 15; });
    // One start line is 15 characters long with its line break, so the wait above ends once the
    // second server has begun to write. Both lines being there shows that a restart appends to the
    // log and does not empty it.
    EXPECT_EQ(yabai.read("state/vantorel/yabai.log"), "server start 1\nserver start 2\n");
    stopChild();
}

TEST_F(SupervisorTest, GivesUpAtTheFourthExitWithinTwoMinutes) {
    yabai.put("server_exit", "7");
    // Each pause between probes lasts until every child started so far has
    // been seen to exit, so that a wait has an exit to notice.
    auto count = [&](const std::string& prefix) {
        auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    // Runs inside each fake sleep. Only the 200 ms pause between probes is held up; the 1 s pause
    // before a restart passes at once. The hook refers to count, a local of this test, so
    // background work must have ended before the test returns.
    clock.onSleep = [&](std::chrono::nanoseconds d) {
        if (d == 200ms)
            waitUntil([&] {
                return count("error general: yabai exited") ==
                       count("info general: yabai launched");
            });
    };
    supervisor->ensureRunning();

    ASSERT_TRUE(notify.waitFor(kGivingUp));
    ASSERT_TRUE(waitUntil([] { return backgroundWorkInFlight() == 0; }));
    // A child that has exited is not waited for: no start waited out its 10 s.
    EXPECT_TRUE(notify.bodiesStartingWith(kNotStarted).empty());
    const auto sleeps = clock.sleeps();
    // At most one pause for each of the four starts.
    EXPECT_LE(std::count(sleeps.begin(), sleeps.end(), 200ms), 4);
    EXPECT_EQ(notify.bodiesStartingWith(kRestarting),
              std::vector<std::string>(3, "yabai stopped (exit 7). Restarting it."));
    EXPECT_EQ(notify.bodiesStartingWith(kGivingUp),
              (std::vector<std::string>{
                  "yabai keeps stopping (exit 7), so windows cannot be moved. See " + logDir +
                  "/yabai.log, then quit and reopen the app."}));
    // The first start and three restarts; the fourth exit starts nothing.
    EXPECT_EQ(yabai.read("starts"), "4\n");
    EXPECT_FALSE(supervisor->childPID());
}

TEST_F(SupervisorTest, AChildThatNeverAnswersStaysSupervised) {
    yabai.put("silent");
    supervisor->ensureRunning();
    EXPECT_EQ(notify.bodies(), (std::vector<std::string>{kNotStarted}));
    EXPECT_TRUE(hasLine("error general: yabai did not come up within 10s; may need Accessibility"));
    const auto sleeps = clock.sleeps();
    EXPECT_EQ(sleeps.size(), 50u); // 10 s of 0.2 s pauses
    // The failed wait neither stops the child nor forgets it.
    EXPECT_TRUE(supervisor->childPID());
    stopChild();
}

TEST_F(SupervisorTest, CountsOnlyExitsOfTheLastTwoMinutes) {
    // Otherwise the pauses of the restarts in the background would move the clock away from the
    // times set below.
    clock.advanceOnSleep = false;
    struct Case {
        std::vector<int> exitsAt;
        std::vector<bool> restarted;
    };
    // An exit leads to a restart while at most three exits, itself included, are less than 120 s
    // old. In the second case the exit at 0 is 130 s old by the last one, which leaves 50, 100 and
    // 130. In the third, the exit at 120 drops the one at 0, and the first at 121 drops the one at
    // 1, leaving 2, 120 and 121; the second at 121 makes four, so there is no restart.
    const Case cases[] = {
        {{0, 30, 60, 90}, {true, true, true, false}},
        {{0, 50, 100, 130}, {true, true, true, true}},
        // An exit exactly 120 s old no longer counts.
        {{0, 1, 2, 120, 121, 121}, {true, true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        // A new supervisor has no exits behind it, so the cases do not affect each other.
        auto s = YabaiSupervisor::create({logDir, {}});
        for (size_t i = 0; i < c.exitsAt.size(); ++i) {
            clock.set(std::chrono::seconds(c.exitsAt[i]));
            const size_t before = notify.bodiesStartingWith(kRestarting).size();
            // A restart of a binary that does not exist only fails to start.
            s->childExited({4242, 3, 1}, yabai.dir() + "/nowhere/yabai");
            // Compared without a wait: the message is out before childExited returns.
            EXPECT_EQ(notify.bodiesStartingWith(kRestarting).size() - before,
                      c.restarted[i] ? 1u : 0u)
                << "exit at " << c.exitsAt[i];
        }
    }
}

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
  public:
    // A null value unsets the variable.
    void set(const char* name, const char* value) {
        // Only the first call for a name saves a value, so setting a variable twice still brings
        // back the one from before the test. An empty optional records that it was not set at all.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        // Each name is already in saved_, so set() stores nothing here and the map does not change
        // under the loop.
        for (const auto& [name, value] : saved_)
            set(name.c_str(), value ? value->c_str() : nullptr);
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace

TEST(YabaiSupervisorLog, FolderFollowsXdgStateHome) {
    const struct {
        const char* state; // XDG_STATE_HOME; null: unset
        std::string folder;
    } cases[] = {
        {"/var/state/me", "/var/state/me/vantorel"},
        {nullptr, "/home/me/.local/state/vantorel"},
        {"", "/home/me/.local/state/vantorel"},
        // Relative values are invalid and ignored.
        {"state", "/home/me/.local/state/vantorel"},
    };
    for (const auto& c : cases) {
        ScopedEnv env;
        env.set("HOME", "/home/me");
        env.set("XDG_STATE_HOME", c.state);
        EXPECT_EQ(YabaiSupervisor::defaultLogDir(), c.folder) << (c.state ? c.state : "(unset)");
        EXPECT_EQ(YabaiSupervisor::create({YabaiSupervisor::defaultLogDir(), {}})->logPath(),
                  c.folder + "/yabai.log");
    }
}

TEST_F(SupervisorTest, GivingUpQuotesTheLogUnderHomeWithTilde) {
    // With the clock standing still, the four exits of a case fall at the same moment, so the
    // fourth gives up.
    clock.advanceOnSleep = false;
    const std::string home = yabai.dir() + "/home";
    // A slash at the end of HOME changes nothing. In the third case the log path begins with the
    // text of HOME, but "home2" is another folder, so the path is quoted in full. An empty HOME
    // shortens nothing.
    const struct {
        std::string home, logDir, quoted;
    } cases[] = {
        {home, home + "/.local/state/vantorel", "~/.local/state/vantorel/yabai.log"},
        {home + "/", home + "/.local/state/vantorel", "~/.local/state/vantorel/yabai.log"},
        // Only whole folder names count as being under the home folder.
        {home, home + "2/state", home + "2/state/yabai.log"},
        {"", home + "/state", home + "/state/yabai.log"},
    };
    for (const auto& c : cases) {
        ScopedEnv env;
        env.set("HOME", c.home.c_str());
        auto s = YabaiSupervisor::create({c.logDir, {}});
        const size_t before = notify.bodiesStartingWith(kGivingUp).size();
        for (int i = 0; i < 4; ++i)
            s->childExited({4242, 7, 1}, yabai.dir() + "/nowhere/yabai");
        const auto givingUp = notify.bodiesStartingWith(kGivingUp);
        // Stops the test before back() could be called on an empty list.
        ASSERT_EQ(givingUp.size(), before + 1) << c.logDir;
        EXPECT_EQ(givingUp.back(),
                  "yabai keeps stopping (exit 7), so windows cannot be moved. See " + c.quoted +
                      ", then quit and reopen the app.");
        // The restarts read the environment too: they end before it changes again.
        ASSERT_TRUE(waitUntil([] { return backgroundWorkInFlight() == 0; }));
    }
}
