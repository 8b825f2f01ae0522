// Notify through the D-Bus notification center on a private session bus: what
// reaches the bus (seen by dbus-monitor), what a real notification server
// (dunst) keeps, and what happens when no server is there.

#include "common/notify.h"
#include "platform/qt/dbus_notification_center.h"
#include "platform/qt/qt_main_queue.h"
#include "qt_wait.h"
#include "session_bus.h"
#include "test_desktop.h"
#include "tests/fakes/fake_services.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Matches only at the start of a line: rfind with position 0 looks nowhere else, so a prefix in
// mid-line does not count. What follows the prefix is left open, such as the bus's own wording of
// an error.
bool hasLine(CapturingLog& log, const std::string& prefix) {
    for (const auto& line : log.lines())
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// The order of the members matters: `bus` is declared before `center`, which takes its address
// while being built, and goes only after it. No notification server runs until a test starts one,
// so a test can also check the case without one.
struct NotifyOverDBus : ::testing::Test {
    QCoreApplication& app = coreApplication();
    CapturingLog log;
    SessionBus bus;
    qt::QtMainQueue mainQueue;
    qt::DBusNotificationCenter center{bus.address()};

    NotifyOverDBus() {
        installMainQueue(&mainQueue);
        Notify::installNotificationCenter(&center);
        // Started before any test body runs, so that the counts in the tests include the first
        // Notify call.
        bus.startMonitor();
    }
    // This body runs before the members are destroyed, so the two installed pointers are withdrawn
    // while their objects still exist.
    ~NotifyOverDBus() override {
        Notify::installNotificationCenter(nullptr);
        installMainQueue(nullptr);
    }

    // Waits for `n` Notify calls on the bus, then returns all of them.
    std::vector<NotifyCall> waitForCalls(size_t n) {
        std::vector<NotifyCall> calls;
        // The result of the wait is dropped: at its bound the caller gets fewer than `n` calls,
        // and after a duplicate perhaps more. Callers therefore check the exact size before they
        // index.
        spinUntil([&] { return (calls = bus.notifyCalls()).size() >= n; });
        return calls;
    }
};

TEST_F(NotifyOverDBus, ShowSendsExactlyOneNotifyWithTheBody) {
    TestDesktop desktop;
    bus.startNotificationServer(desktop);
    Notify::requestAuth();
    // The optional stays empty until the answer arrives through the event loop, so having a value
    // comes first and the value itself is checked after.
    ASSERT_TRUE(spinUntil([] { return Notify::isAllowed().has_value(); }));
    EXPECT_EQ(Notify::isAllowed(), true);
    EXPECT_THAT(log.lines(), Contains("info general: notification auth granted=true err=nil"));

    const std::string body = "Move to Space 3 failed: yabai did not answer (\"query\", 'spaces')";
    Notify::show("Vantorel", body);
    EXPECT_EQ(Notify::lastMessage(), std::nullopt); // lands after show returns
    ASSERT_TRUE(spinUntil([&] { return Notify::lastMessage() == body; }));

    const std::vector<NotifyCall> calls = waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].appName, "Vantorel");
    // In the notification protocol 0 replaces nothing, and the timeout of -1 below leaves the
    // expiry to the server.
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[0].icon, "");
    EXPECT_EQ(calls[0].summary, "Vantorel");
    EXPECT_EQ(calls[0].body, body);
    // The monitor's printed form of an empty array, compared as text, line break and indent
    // included.
    EXPECT_EQ(calls[0].actions, "array [\n   ]");
    EXPECT_EQ(calls[0].hints, "array [\n   ]");
    EXPECT_EQ(calls[0].expireTimeout, -1);
    // A call seen on the bus may not have been handled yet, so the server's own count needs a wait
    // of its own.
    ASSERT_TRUE(spinUntil([&] { return bus.serverNotificationCount() == 1u; }));
    EXPECT_FALSE(hasLine(log, "error general: notify add failed"));
}

// dunst reads body markup: a Space's name such as "<i>y</i> & z" must show as written.
TEST_F(NotifyOverDBus, TextInTheBodyIsEscapedForAServerThatReadsMarkup) {
    TestDesktop desktop;
    bus.startNotificationServer(desktop);
    const std::string body = "Move to Space \"<i>y</i> & z\" failed: <b>no</b> 'answer'";
    Notify::show("Vantorel", body);
    const std::vector<NotifyCall> calls = waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    // Escaped exactly once: "<i>" becomes "&lt;i&gt;", not "&amp;lt;i&amp;gt;". Both kinds of
    // quotes stay as they are.
    EXPECT_EQ(
        calls[0].body,
        "Move to Space \"&lt;i&gt;y&lt;/i&gt; &amp; z\" failed: &lt;b&gt;no&lt;/b&gt; 'answer'");
    ASSERT_TRUE(spinUntil([&] { return bus.serverNotificationCount() == 1u; }));
    // The kept message is the text as given to show, without the escapes sent on the bus.
    EXPECT_EQ(Notify::lastMessage(), body);
}

// One call from the main thread (asynchronous), one from a thread without an
// event loop (blocking): neither replaces the other.
TEST_F(NotifyOverDBus, TwoShowsFromTwoThreadsGiveTwoNotifications) {
    TestDesktop desktop;
    bus.startNotificationServer(desktop);
    std::thread worker([] { Notify::show("Vantorel", "yabai stopped (exit 1). Restarting it."); });
    // The main thread blocks here without turning its event loop, so the worker's show must finish
    // without help from it.
    worker.join();
    Notify::show("Vantorel", "Grid move failed: window 42 is gone");

    const std::vector<NotifyCall> calls = waitForCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_THAT(calls, Each(Field(&NotifyCall::replacesId, 0u)));
    EXPECT_THAT((std::vector<std::string>{calls[0].body, calls[1].body}),
                UnorderedElementsAre("yabai stopped (exit 1). Restarting it.",
                                     "Grid move failed: window 42 is gone"));
    ASSERT_TRUE(spinUntil([&] { return bus.serverNotificationCount() == 2u; }));
    ASSERT_TRUE(
        spinUntil([&] { return Notify::lastMessage() == "Grid move failed: window 42 is gone"; }));
    EXPECT_FALSE(hasLine(log, "error general: notify add failed"));
}

TEST_F(NotifyOverDBus, WithoutAServerTheFailureIsLoggedAndTheBodyKept) {
    ASSERT_FALSE(bus.nameHasOwner("org.freedesktop.Notifications"));
    Notify::refreshStatus();
    // An empty optional does not equal false, so this waits for a real refusal and not merely for
    // a missing answer.
    EXPECT_TRUE(spinUntil([] { return Notify::isAllowed() == false; }));

    // Sent all the same; the bus refuses it.
    const std::string failed = "error general: notify add failed: "
                               "org.freedesktop.DBus.Error.ServiceUnknown: ";
    Notify::show("Vantorel", "Move failed: noFocusedWindow(pid: 501)");
    ASSERT_TRUE(spinUntil([&] { return hasLine(log, failed); }));
    EXPECT_EQ(Notify::lastMessage(), "Move failed: noFocusedWindow(pid: 501)");

    // The same from a thread without an event loop.
    std::thread worker([] { Notify::show("Vantorel", "yabai did not start."); });
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return Notify::lastMessage() == "yabai did not start."; }));
    size_t failures = 0;
    for (const auto& line : log.lines())
        failures += line.rfind(failed, 0) == 0;
    // One failure for each show, the asynchronous and the blocking one; the status refresh adds
    // none.
    EXPECT_EQ(failures, 2u);
    EXPECT_EQ(waitForCalls(2).size(), 2u);
}

TEST(QtMainQueue, RunsWorkOnTheApplicationThreadInOrder) {
    QCoreApplication& app = coreApplication();
    qt::QtMainQueue queue;
    std::vector<int> ran;
    bool onAppThread = true;
    std::thread worker([&] {
        // `i` is copied because the work runs after the loop, and the worker, have ended.
        for (int i = 0; i < 3; ++i)
            queue.post([&, i] {
                ran.push_back(i);
                // Once false it stays false, so a single run on a wrong thread fails the test.
                onAppThread = onAppThread && QThread::currentThread() == app.thread();
            });
    });
    worker.join();
    // All three are posted by now, yet none may have run: post only queues, and the application's
    // loop has not turned since.
    EXPECT_THAT(ran, IsEmpty());
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(onAppThread);
}

} // namespace
} // namespace vantorel::test
