// The sway platform's small parts: the check of the Wayland display the application needs, the
// Spaces our yabai lists, and what ends our yabai's side of sway.

#include "platform/sway/sway_platform.h"
#include "platform/sway/sway_server_backend.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

using namespace vantorel;
using namespace vantorel::sway;

// The application's windows need the Wayland display; the toolkit would abort without it. Read
// as libwayland reads WAYLAND_DISPLAY: a name in the runtime folder, or a path.
TEST(SwayPlatformTest, AWaylandDisplayThatCannotBeReachedIsSaidInOneLine) {
    const test::TempDir runtime("vantorel-wayland");
    const std::string listening = (runtime.path() / "wayland-7").string();
    const Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, listening.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(server.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(server.get(), 4), 0);
    const std::string dir = runtime.path().string();
    struct Case {
        const char* what;
        const char* display;
        const char* runtimeDir;
        std::optional<std::string> says; // the start of the line; nothing when it answers
    } cases[] = {
        {"unset", nullptr, dir.c_str(),
         "sway answers on $SWAYSOCK, but WAYLAND_DISPLAY is not set"},
        {"empty", "", dir.c_str(), "sway answers on $SWAYSOCK, but WAYLAND_DISPLAY is not set"},
        {"a name in the runtime folder", "wayland-7", dir.c_str(), std::nullopt},
        {"an absolute path", listening.c_str(), nullptr, std::nullopt},
        {"a name nobody listens on", "wayland-8", dir.c_str(),
         "cannot reach the Wayland display " + dir + "/wayland-8 ($WAYLAND_DISPLAY): "},
        {"a name without a runtime folder", "wayland-7", nullptr,
         "cannot reach the Wayland display wayland-7: XDG_RUNTIME_DIR is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> why = waylandDisplayUnusable(c.display, c.runtimeDir);
        ASSERT_EQ(why.has_value(), c.says.has_value()) << why.value_or("(answers)");
        if (why) {
            EXPECT_TRUE(why->starts_with(*c.says)) << *why;
            EXPECT_EQ(why->find('\n'), std::string::npos);
        }
    }
}

TEST(SwayPlatformTest, ServerSpacesKeepSwaysOrderAndNumberDisplays) {
    // Ids that are neither indices nor in order; two outputs, the second's Space focused.
    const std::vector<Workspace> workspaces = {
        {.id = 40, .name = "1", .num = 1, .output = "HEADLESS-1", .visible = true},
        {.id = 7, .name = "mail", .num = std::nullopt, .output = "HEADLESS-1"},
        {.id = 22, .name = "3", .num = 3, .output = "HEADLESS-2", .visible = true, .focused = true},
    };
    const std::vector<ServerSpace> spaces = serverSpaces(workspaces);
    ASSERT_EQ(spaces.size(), 3u);
    const struct {
        uint64_t id;
        uint32_t index;
        const char* label;
        uint32_t display;
        bool focused;
    } expected[] = {{40, 1, "1", 1, false}, {7, 2, "mail", 1, false}, {22, 3, "3", 2, true}};
    for (size_t i = 0; i < spaces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(spaces[i].id, expected[i].id);
        EXPECT_EQ(spaces[i].index, expected[i].index);
        EXPECT_EQ(spaces[i].label, expected[i].label);
        EXPECT_EQ(spaces[i].display, expected[i].display);
        EXPECT_EQ(spaces[i].focused, expected[i].focused);
    }
}

// Our yabai ends on sway's shutdown event; a tick (the number after it) or any other event is no
// reason to. The events come on a socket pair, as sway writes them.
TEST(SwayPlatformTest, TheServerBackendEndsOnSwaysShutdownEventOnly) {
    struct Case {
        EventType type;
        const char* payload;
        std::optional<std::string> ends;
    } cases[] = {
        {EventType::shutdown, R"({"change":"exit"})", "sway is shutting down"},
        {EventType::tick, R"({"first":false,"payload":"x"})", std::nullopt},
        {EventType::window, R"({"change":"new"})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(eventName(c.type));
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        Fd sway(fds[1]);
        SwayServerBackend backend("/nonexistent", IpcEventStream(Fd(fds[0]), {}),
                                  std::chrono::milliseconds(0));
        const std::string payload = c.payload;
        const std::string event = encodeHeader(kEventBit | static_cast<uint32_t>(c.type),
                                               static_cast<uint32_t>(payload.size())) +
                                  payload;
        ASSERT_EQ(::send(sway.get(), event.data(), event.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(event.size()));
        EXPECT_EQ(backend.drain(), c.ends);
    }
}
