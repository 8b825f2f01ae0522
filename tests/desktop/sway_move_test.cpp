// The verified move on a real headless sway.

#include "platform/sway/sway_move.h"
#include "sway_desktop.h"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::test;
using Kind = sway::MoveFailure::Kind;

namespace {

// The id of the container that holds `id` directly; 0 when none does.
uint32_t parentOf(const nlohmann::json& node, uint32_t id) {
    for (const char* list : {"nodes", "floating_nodes"})
        for (const nlohmann::json& child : node.value(list, nlohmann::json::array())) {
            if (child.value("id", 0u) == id)
                return node.value("id", 0u);
            if (const uint32_t found = parentOf(child, id))
                return found;
        }
    return 0;
}

} // namespace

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

    // A split container is no window: moving it would carry off all it holds.
    desktop.openWindow("beside", 2);
    const SwayWindow two = desktop.openWindow("two", 2);
    desktop.command("[con_id=" + std::to_string(two.id) + "] split vertical");
    const uint32_t split = parentOf(desktop.tree(), two.id);
    ASSERT_EQ(desktop.node(split)["type"], "con") << desktop.tree().dump(1);
    struct Case {
        const char* what;
        uint32_t window;
        int64_t index;
        Kind expected;
    } cases[] = {
        {"unknown window", 987654, 2, Kind::noSuchWindow},
        {"a split container", split, 3, Kind::noSuchWindow},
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
    EXPECT_EQ(desktop.workspaceOf(two.id), "2");
}

// A workspace name is one quoted argument: what it holds is neither a command nor criteria.
TEST(SwayMoveTest, MovesToWorkspacesWhoseNamesLookLikeCommands) {
    if (auto why = SwayDesktop::unavailable())
        GTEST_SKIP() << "sway tests skipped: " << *why;
    SwayDesktop desktop({.workspaces = 2});
    sway::SwayConnection conn(desktop.swaySocket());
    const SwayWindow& one = desktop.initialWindows().at(0);
    std::string current = "2"; // the other window's workspace, renamed case by case
    // sway keeps backslashes within quotes as they stand: a name is set up in quotes it does
    // not hold.
    const auto inQuotes = [](const std::string& name) {
        const char quote = name.find('"') == std::string::npos ? '"' : '\'';
        return quote + name + quote;
    };
    // Separators and criteria inside the quotes, quotes and a backslash in the name, and a name
    // that a regular expression reads otherwise (the read-back looks through criteria).
    for (const std::string name : {"x; kill", "x, kill", "[con_id=1] kill", "'single' x",
                                   "say \"hi\"", "a\\b", "1: mail (work)"}) {
        SCOPED_TRACE(name);
        desktop.command("rename workspace " + inQuotes(current) + " to " + inQuotes(name));
        current = name;
        int64_t index = 0;
        const nlohmann::json workspaces = desktop.workspaces();
        for (size_t i = 0; i < workspaces.size(); ++i)
            if (workspaces[i]["name"] == name)
                index = static_cast<int64_t>(i + 1);
        ASSERT_NE(index, 0) << workspaces.dump();
        auto moved = sway::moveWindowToSpaceIndex(conn, one.id, index);
        ASSERT_TRUE(moved) << moved.error().message;
        EXPECT_EQ(desktop.workspaceOf(one.id), name);
        EXPECT_EQ(desktop.workspaces().size(), workspaces.size()) << "a workspace was made";
        for (const SwayWindow& w : desktop.initialWindows())
            EXPECT_FALSE(desktop.node(w.id).is_null()) << w.title << " is gone";
        // Back, so that the next name is the only one the window could be on.
        desktop.command("[con_id=" + std::to_string(one.id) + "] move container to workspace 1");
    }
}
