// The sway platform's pure parts: the session key and the Spaces our yabai lists; and what
// ends our yabai's side of sway.

#include "platform/sway/sway_platform.h"
#include "platform/sway/sway_server_backend.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>

using namespace vantorel;
using namespace vantorel::sway;

TEST(SwayPlatformTest, SessionKeyIsAFileNameFromTheWaylandDisplay) {
    struct Case {
        const char* display;
        std::string key;
    } cases[] = {
        {"wayland-1", "sway-wayland-1"},
        // WAYLAND_DISPLAY may be an absolute path; the key must stay one file name.
        {"/run/user/1000/wayland-0", "sway-_run_user_1000_wayland-0"},
        {"a b*c", "sway-a_b_c"},
        {nullptr, "sway-wayland-0"},
        {"", "sway-wayland-0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sessionKeyFor(c.display), c.key) << (c.display ? c.display : "(unset)");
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
