// The test desktop itself: Xvfb + openbox come up as asked, testwin windows land where asked, and
// everything started is gone afterwards.

#include "test_desktop.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <signal.h>
#include <sstream>
#include <unistd.h>

namespace vantorel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::StartsWith;

// This process's children, zombies included, read from /proc (reaps nothing).
std::vector<pid_t> ownChildren() {
    std::vector<pid_t> out;
    // The kernel lists children per thread, so the files of all threads are joined to cover the
    // whole process.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        for (pid_t pid; in >> pid;)
            out.push_back(pid);
    }
    return out;
}

// `wmctrl -l`: window id -> desktop (-1 for sticky).
std::map<uint32_t, long> wmctrlDesktops(TestDesktop& desktop) {
    RunResult r = desktop.runCapture({"wmctrl", "-l"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<uint32_t, long> out;
    std::istringstream lines(r.out);
    // Only the first two columns are read, and a line that does not begin with them is skipped.
    // Base 16 accepts the 0x prefix: 0x01400003 becomes 20971523.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id;
        long desk;
        if (fields >> id >> desk)
            out[static_cast<uint32_t>(std::stoul(id, nullptr, 16))] = desk;
    }
    return out;
}

TEST(TestDesktop, StartsOpenboxWithTheWantedDesktops) {
    TestDesktop desktop({.desktops = 3, .desktopNames = {"one", "two", "three"}});
    EXPECT_THAT(desktop.display(), StartsWith(":"));
    EXPECT_EQ(desktop.numberOfDesktops(), 3u);
    EXPECT_THAT(desktop.desktopNames(), ElementsAre("one", "two", "three"));
    EXPECT_TRUE(desktop.supportingWmCheck().has_value());
    EXPECT_TRUE(desktop.rootRedirected());
    EXPECT_TRUE(fs::is_directory(desktop.home() / "runtime"));
}

TEST(TestDesktop, PlacesWindowsOnTheirDesktops) {
    TestDesktop desktop({.desktops = 3});
    Window first = desktop.openWindow({.title = "on first", .desktop = 0});
    Window third = desktop.openWindow({.title = "on third", .desktop = 2});
    Window sticky = desktop.openWindow({.title = "everywhere", .sticky = true});

    EXPECT_EQ(desktop.windowDesktop(first.id()), 0u);
    EXPECT_EQ(desktop.windowDesktop(third.id()), 2u);
    // A sticky window has no desktop index: the property read here gives kAllDesktops, and wmctrl
    // prints the same state as -1 below.
    EXPECT_EQ(desktop.windowDesktop(sticky.id()), kAllDesktops);
    EXPECT_EQ(desktop.windowName(third.id()), "on third");
    EXPECT_EQ(desktop.windowPid(third.id()), static_cast<uint32_t>(third.pids.at(0)));
    // A superset match leaves the order open and allows further clients.
    EXPECT_THAT(desktop.clientList(), IsSupersetOf({first.id(), third.id(), sticky.id()}));

    // wmctrl reads the same through its own connection.
    auto listed = wmctrlDesktops(desktop);
    EXPECT_EQ(listed[first.id()], 0);
    EXPECT_EQ(listed[third.id()], 2);
    EXPECT_EQ(listed[sticky.id()], -1);
}

TEST(TestDesktop, OnlyFocusMakesAWindowActive) {
    TestDesktop desktop({.desktops = 2});
    Window focused = desktop.openWindow({.title = "focused", .focus = true});
    EXPECT_EQ(desktop.activeWindow(), focused.id());
    // Opened without focus, this window must leave the active window as it was.
    desktop.openWindow({.title = "opened later"});
    EXPECT_EQ(desktop.activeWindow(), focused.id());
    Window second = desktop.openWindow({.title = "focused too", .focus = true});
    EXPECT_EQ(desktop.activeWindow(), second.id());
}

TEST(TestDesktop, OneProcessOpensManyWindows) {
    TestDesktop desktop;
    // One process owns all 200 windows, so there are 200 ids but a single pid. The titles are
    // numbered from 1, and noPid leaves the windows without a pid to read.
    Window many = desktop.openWindow({.title = "many", .noPid = true, .count = 200});
    ASSERT_EQ(many.ids.size(), 200u);
    ASSERT_EQ(many.pids.size(), 1u);
    EXPECT_EQ(desktop.windowName(many.ids.front()), "many 1");
    EXPECT_EQ(desktop.windowName(many.ids.back()), "many 200");
    EXPECT_EQ(desktop.windowPid(many.ids.front()), std::nullopt);
    EXPECT_THAT(desktop.clientList(), IsSupersetOf(many.ids));

    // The checks that follow do not wait, so closeWindows must return only when the windows and
    // their client list entries are gone.
    desktop.closeWindows(many);
    EXPECT_FALSE(desktop.windowExists(many.ids.front()));
    EXPECT_TRUE(desktop.clientList().empty());
}

TEST(TestDesktop, StoppingTheWindowManagerLeavesNoWmCheckWindow) {
    TestDesktop desktop({.desktops = 2});
    // The id is kept because it cannot be looked up once the window manager has stopped, and the
    // window itself is checked below.
    auto check = desktop.supportingWmCheck();
    ASSERT_TRUE(check.has_value());

    desktop.stopWindowManager();
    EXPECT_FALSE(desktop.windowManagerRunning());
    EXPECT_FALSE(desktop.windowExists(*check));
    EXPECT_FALSE(desktop.supportingWmCheck().has_value());
    EXPECT_FALSE(desktop.rootRedirected());

    // Without a WM testwin maps at once instead of waiting for one.
    Window unmanaged = desktop.openWindow({.title = "unmanaged"});
    EXPECT_TRUE(desktop.windowExists(unmanaged.id()));

    // A new WM adopts the window that is already there.
    desktop.startWindowManager();
    // Read without waiting, so startWindowManager must return only once the desktop count is set;
    // the client list may fill later and is polled.
    EXPECT_EQ(desktop.numberOfDesktops(), 2u);
    EXPECT_TRUE(desktop.supportingWmCheck().has_value());
    EXPECT_TRUE(desktop.waitFor([&] {
        auto clients = desktop.clientList();
        return std::find(clients.begin(), clients.end(), unmanaged.id()) != clients.end();
    }));
}

TEST(TestDesktop, LeavesNoChildrenAndNoHomeBehind) {
    // Children that already exist are taken as the baseline instead of assuming that there are
    // none.
    auto before = ownChildren();
    fs::path home;
    {
        TestDesktop desktop;
        home = desktop.home();
        desktop.openWindow({.title = "left open"});
        desktop.openWindow({.title = "also open", .count = 3});
        desktop.spawn({"sleep", "60"});
        // The window opened with count 3 is still one process, so the five are 1 + 1 + 2 + 1;
        // further helper processes are allowed.
        EXPECT_GE(ownChildren().size(), before.size() + 5); // Xvfb, openbox, 2 testwin, sleep
    }
    // The block's end has run the destructor. Since zombies are listed too, equality demands that
    // each child was reaped and not merely killed.
    EXPECT_EQ(ownChildren(), before);
    EXPECT_FALSE(fs::exists(home));
}

TEST(TestDesktop, RunsSeveralDesktopsSideBySide) {
    TestDesktop a({.desktops = 2});
    TestDesktop b({.desktops = 5, .startWindowManager = false});
    EXPECT_NE(a.display(), b.display());
    EXPECT_NE(a.home(), b.home());
    EXPECT_EQ(a.numberOfDesktops(), 2u);
    // No window manager runs on b to publish a desktop count, so it reads 0 although 5 were asked
    // for.
    EXPECT_EQ(b.numberOfDesktops(), 0u);
    EXPECT_FALSE(b.rootRedirected());
}

TEST(TestDesktop, RunCaptureUsesTheDesktopEnvironment) {
    TestDesktop desktop({.startWindowManager = false});
    // The variables are expanded by the shell on the desktop, not by the test, so the output shows
    // the environment that the command was given.
    RunResult r = desktop.runCapture(
        {"sh", "-c", "echo \"$DISPLAY $HOME $XDG_CONFIG_HOME\"; echo oops >&2; exit 3"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, desktop.display() + " " + desktop.home().string() + " " +
                         (desktop.home() / ".config").string() + "\n");
    EXPECT_EQ(r.err, "oops\n");
    EXPECT_FALSE(r.timedOut);

    RunResult slow = desktop.runCapture({"sleep", "30"}, 200ms);
    EXPECT_TRUE(slow.timedOut);
    // A command that overruns its limit is killed, and its status follows the shell's convention:
    // 128 + 9 = 137.
    EXPECT_EQ(slow.status, 128 + SIGKILL);
}

TEST(TestDesktop, TestwinRejectsBadArgumentsAndMissingDisplay) {
    std::string testwin = (fs::path(VANTOREL_BIN_DIR) / "testwin").string();
    // A bare name without a value takes DISPLAY out of the environment. The bad size is still what
    // the first run complains about, so testwin checks its arguments before it connects.
    auto env = withEnv(currentEnv(), {"DISPLAY"});
    RunResult badSize = runCapture({testwin, "--size", "wide"}, env);
    EXPECT_NE(badSize.status, 0);
    EXPECT_THAT(badSize.err, ::testing::HasSubstr("--size"));
    RunResult noDisplay = runCapture({testwin}, env);
    EXPECT_NE(noDisplay.status, 0);
    EXPECT_THAT(noDisplay.err, ::testing::HasSubstr("display"));
}

std::string runner() {
    return (fs::path(VANTOREL_BIN_DIR) / "test-desktop").string();
}

TEST(TestDesktopRunner, RunsTheCommandOnItsOwnDesktop) {
    RunResult r = runCapture(
        {runner(), "--desktops", "2", "--names", "left,right", "--", "wmctrl", "-d"}, currentEnv());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::HasSubstr("left"));
    EXPECT_THAT(r.out, ::testing::HasSubstr("right"));
    // wmctrl -d prints one line per desktop, so two newlines mean exactly the two desktops asked
    // for.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);

    RunResult failing = runCapture({runner(), "--", "sh", "-c", "exit 7"}, currentEnv());
    EXPECT_EQ(failing.status, 7);
    RunResult missing = runCapture({runner(), "--", "no-such-command-here"}, currentEnv());
    // 127 is the shell's status for a command that is not found; the runner keeps to it and
    // otherwise passes on the command's own status, such as the 7 above.
    EXPECT_EQ(missing.status, 127);
}

TEST(TestDesktopRunner, TearsDownOnSigterm) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the runner, except for the copy that it gets as
    // its standard output.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // exec puts sleep in the shell's place, so no shell is left between the runner and the command
    // that it has to end.
    pid_t pid = spawnProcess({runner(), "--", "sh", "-c", "echo $HOME; exec sleep 60"},
                             currentEnv(), {{1, fds[1]}});
    // With the test's own write end open, the read below would never see the end of the pipe if
    // the runner died before printing.
    close(fds[1]);
    std::string home;
    char ch;
    // Reads up to the newline and not to the end, since sleep holds the pipe open for 60 seconds.
    // The line also proves that the desktop is up before the signal is sent.
    while (read(fds[0], &ch, 1) == 1 && ch != '\n')
        home += ch;
    close(fds[0]);
    ASSERT_TRUE(fs::is_directory(home));

    kill(pid, SIGTERM);
    // 15 seconds is well short of the 60 that sleep would take, so the runner can only end in time
    // because of the signal.
    auto status = waitProcess(pid, 15s);
    ASSERT_TRUE(status.has_value());
    // 128 + 15 = 143; the missing home below shows that the teardown ran before the runner ended.
    EXPECT_EQ(exitCode(*status), 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(home));
}

} // namespace
} // namespace vantorel::test
