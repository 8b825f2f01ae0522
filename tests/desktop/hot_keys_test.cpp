// The key grabs on X11 against a real X server, through the registry's seam:
// presses typed by xdotool reach the registry's actions, whatever the lock
// keys, and a combination another client holds is refused as taken without
// leaving any grab behind.

#include "hotkeys/hot_key_adapter.h"
#include "hotkeys/hot_key_manager.h"
#include "platform/x11/x11_hot_keys.h"
#include "test_desktop.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kXHotKeyMods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Feeds the connection's events to the grabs until `done` holds or the bound passes.
Waited pumpUntil(x11::Connection& conn, x11::X11KeyGrabs& grabs, const std::function<bool()>& done,
                 std::chrono::milliseconds bound = 5s,
                 std::source_location where = std::source_location::current()) {
    xcb_connection_t* c = conn.xcb();
    return waitUntil(
        [&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                grabs.handleEvent(event);
                std::free(event);
            }
            return done();
        },
        bound,
        [&](std::chrono::milliseconds left) {
            if (conn.broken()) { // nothing more will come: the wait fails at its bound
                std::this_thread::sleep_for(left);
                return;
            }
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        },
        where);
}

// Grabs every modifier mask from `c`; the X error code of each (0: granted).
std::vector<int> grabAll(xcb_connection_t* c, xcb_window_t root, xcb_keycode_t keycode,
                         const std::vector<std::uint16_t>& masks) {
    std::vector<int> errors;
    for (std::uint16_t mask : masks) {
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_grab_key_checked(c, 1, root, mask, keycode,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        errors.push_back(error ? error->error_code : 0);
        std::free(error);
    }
    return errors;
}

class X11HotKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        conn = x11::Connection::open(desktop.display().c_str());
        ASSERT_TRUE(conn);
        grabs = std::make_unique<x11::X11KeyGrabs>(conn.get());
        service = std::make_unique<HotKeyAdapter>(*grabs);
        installHotKeyService(service.get());
    }
    void TearDown() override { installHotKeyService(nullptr); }

    void xdotool(const std::string& keys) {
        const RunResult r = desktop.runCapture({"xdotool", "key", keys});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::uint16_t pointerState() {
        xcb_connection_t* c = conn->xcb();
        x11::Reply<xcb_query_pointer_reply_t> r(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, conn->root()), nullptr));
        return r ? r->mask : 0;
    }
    xcb_keycode_t keycodeOf(std::uint32_t keysym) {
        const auto keycode = x11::keycodeForKeysym(conn->xcb(), keysym);
        EXPECT_TRUE(keycode);
        return keycode.value_or(0);
    }

    TestDesktop desktop;
    std::unique_ptr<x11::Connection> conn;
    std::unique_ptr<x11::X11KeyGrabs> grabs;
    std::unique_ptr<HotKeyAdapter> service;
    HotKeyManager manager;
};

TEST_F(X11HotKeys, EachPressRunsItsOwnAction) {
    // The registry's codes are not in digit order (23 is "5", 22 is "6").
    const std::map<std::uint32_t, std::string> keys = {
        {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {23, "5"},
        {22, "6"}, {26, "7"}, {28, "8"}, {25, "9"}, {49, "space"}};
    std::map<std::uint32_t, int> runs;
    for (const auto& [code, name] : keys)
        manager.registerHotKey(code, kHotKeyModifiers, [&runs, code = code] { ++runs[code]; });
    ASSERT_TRUE(manager.failures().empty());
    for (const auto& [code, ref] : manager.refs())
        EXPECT_NE(ref, nullptr) << "id " << code;

    int total = 0;
    for (const auto& [code, name] : keys) {
        SCOPED_TRACE(name);
        xdotool("ctrl+alt+super+" + name);
        ++total;
        ASSERT_TRUE(pumpUntil(*conn, *grabs, [&] {
            int sum = 0;
            for (const auto& [c, n] : runs)
                sum += n;
            return sum >= total;
        }));
        EXPECT_EQ(runs[code], 1);
    }
    // Other modifier sets are not ours; the last press marks the end, as
    // events arrive in order.
    xdotool("ctrl+alt+3");
    xdotool("ctrl+alt+super+shift+3");
    xdotool("ctrl+alt+super+4");
    ASSERT_TRUE(pumpUntil(*conn, *grabs, [&] { return runs[21] == 2; }));
    EXPECT_EQ(runs[20], 1);
}

TEST_F(X11HotKeys, LockKeysDoNotMatter) {
    int runs = 0;
    manager.registerHotKey(20, 0x1900, [&] { ++runs; });
    ASSERT_TRUE(manager.failures().empty());
    const std::uint16_t numLock = x11::numLockMask(conn->xcb());
    ASSERT_NE(numLock, 0);

    struct Case {
        std::vector<std::string> locks;
        std::uint16_t state;
    };
    const Case cases[] = {
        {{}, 0},
        {{"Caps_Lock"}, XCB_MOD_MASK_LOCK},
        {{"Num_Lock"}, numLock},
        {{"Caps_Lock", "Num_Lock"}, static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)}};
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.locks));
        for (const auto& lock : c.locks)
            xdotool(lock);
        // The lock really is on, else this case would prove nothing.
        EXPECT_EQ(pointerState() & (XCB_MOD_MASK_LOCK | numLock), c.state);
        xdotool("ctrl+alt+super+3");
        ++expected;
        EXPECT_TRUE(pumpUntil(*conn, *grabs, [&] { return runs >= expected; }));
        for (const auto& lock : c.locks)
            xdotool(lock);
        EXPECT_EQ(pointerState() & (XCB_MOD_MASK_LOCK | numLock), 0);
    }
}

TEST_F(X11HotKeys, HeldByAnotherClientIsRefusedAndLeavesNoGrab) {
    xcb_connection_t* c = conn->xcb();
    const xcb_keycode_t five = keycodeOf(0x35);
    const std::uint16_t numLock = x11::numLockMask(c);
    const std::vector<std::uint16_t> variants = {
        kXHotKeyMods, static_cast<std::uint16_t>(kXHotKeyMods | XCB_MOD_MASK_LOCK),
        static_cast<std::uint16_t>(kXHotKeyMods | numLock),
        static_cast<std::uint16_t>(kXHotKeyMods | XCB_MOD_MASK_LOCK | numLock)};

    // The plain combination fails at once; the last variant only after the
    // others were granted, which must then be undone.
    for (std::uint16_t held : {variants.front(), variants.back()}) {
        SCOPED_TRACE("other client holds mask " + std::to_string(held));
        auto other = x11::Connection::open(desktop.display().c_str());
        ASSERT_TRUE(other);
        ASSERT_EQ(grabAll(other->xcb(), other->root(), five, {held}), std::vector<int>{0});

        const auto direct = service->registerEventHotKey(23, 0x1900, {kHotKeySignature, 99},
                                                         service->applicationEventTarget(), 0);
        EXPECT_EQ(direct.status, kHotKeyTaken);
        EXPECT_EQ(direct.ref, nullptr);

        const auto before = manager.failures().size();
        manager.registerHotKey(23, 0x1900, [] {});
        ASSERT_EQ(manager.failures().size(), before + 1);
        EXPECT_EQ(manager.failures().back(), "5");
        EXPECT_EQ(manager.refs().at(manager.nextID() - 1), nullptr);

        xcb_generic_error_t* error = xcb_request_check(
            other->xcb(), xcb_ungrab_key_checked(other->xcb(), five, other->root(), held));
        ASSERT_EQ(error, nullptr);

        // Any grab of ours left behind would refuse this third client.
        auto third = x11::Connection::open(desktop.display().c_str());
        ASSERT_TRUE(third);
        EXPECT_EQ(grabAll(third->xcb(), third->root(), five, variants),
                  std::vector<int>(variants.size(), 0));
    }
}

// A client holding Super_L with any modifier (as some window managers do for
// their own menu) makes every ctrl+alt+super combination unreachable, though
// the grabs themselves succeed. The test grab is never kept.
TEST_F(X11HotKeys, ASuperKeyHeldWithAnyModifierIsDetected) {
    auto other = x11::Connection::open(desktop.display().c_str());
    ASSERT_TRUE(other);
    const xcb_keycode_t superL = keycodeOf(0xffeb);
    const std::uint16_t numLock = x11::numLockMask(conn->xcb());
    const std::vector<std::uint16_t> ctrlAlt = {
        XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
        static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | numLock)};

    EXPECT_FALSE(service->modifiersIntercepted(kHotKeyModifiers));
    // Released at once: another client may grab exactly that combination now.
    EXPECT_EQ(grabAll(other->xcb(), other->root(), superL, ctrlAlt), std::vector<int>({0, 0}));
    for (std::uint16_t mask : ctrlAlt)
        xcb_ungrab_key(other->xcb(), superL, other->root(), mask);

    ASSERT_EQ(grabAll(other->xcb(), other->root(), superL, {XCB_MOD_MASK_ANY}),
              std::vector<int>({0}));
    EXPECT_TRUE(service->modifiersIntercepted(kHotKeyModifiers));
    // Without the command modifier, Super does not matter.
    EXPECT_FALSE(service->modifiersIntercepted(kControlModifier | kOptionModifier));

    manager.registerHotKey(20, kHotKeyModifiers, [] {});
    EXPECT_EQ(manager.failures(), std::vector<std::string>({"3"}));
}

TEST_F(X11HotKeys, UnknownKeyIsRefused) {
    const auto result = service->registerEventHotKey(0, kHotKeyModifiers, {kHotKeySignature, 1},
                                                     service->applicationEventTarget(), 0);
    EXPECT_NE(result.status, kHotKeyNoError);
    EXPECT_EQ(result.ref, nullptr);
}

} // namespace
} // namespace vantorel::test
