// The verified move on a real headless sway.

#include "platform/sway/sway_move.h"
#include "sway_desktop.h"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::test;
using Kind = sway::MoveFailure::Kind;

TEST(SwayMoveTest, MovesAndVerifiesOrFailsWithSwaysText) {
    if (auto why = SwayDesktop::unavailable())
        GTEST_SKIP() << "sway tests skipped: " << *why;
    SwayDesktop desktop({.outputs = 2, .workspaces = 4});
    sway::SwayConnection conn(desktop.swaySocket());
    const SwayWindow& one = desktop.initialWindows().at(0);

    // Space 3 is the first workspace of the second output.
    auto moved = sway::moveWindowToSpaceIndex(conn, one.id, 3);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(desktop.workspaceOf(one.id), "3");
    // The user stays where they were.
    EXPECT_EQ(desktop.workspaces()[0]["focused"], true);

    struct Case {
        const char* what;
        uint32_t window;
        int64_t index;
        Kind expected;
    } cases[] = {
        {"unknown window", 987654, 2, Kind::noSuchWindow},
        {"Space past the last", one.id, 5, Kind::noSuchSpace},
        {"Space 0", one.id, 0, Kind::noSuchSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = sway::moveWindowToSpaceIndex(conn, c.window, c.index);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.expected) << r.error().message;
    }
    EXPECT_EQ(desktop.workspaceOf(one.id), "3");
}
