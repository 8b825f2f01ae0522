// The model read through sway as the window system (and the core's adapters
// over it) on a real headless sway, against what swaymsg says.

#include "platform/sway/sway_window_system.h"
#include "spaces/accessibility_adapter.h"
#include "spaces/space_model.h"
#include "spaces/window_enum.h"
#include "spaces/window_server_adapter.h"
#include "spaces/window_source.h"
#include "sway_desktop.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

using namespace vantorel;
using namespace vantorel::test;
using json = nlohmann::json;

namespace {

// Gives each test a sway of its own and puts the adapters over it in place of the process-wide
// window server and accessibility, so that SpaceManager, WindowEnum and WindowSource, which take
// no adapter, read from this desktop.
class SwayModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs, with the
        // optionals below empty.
        if (auto why = SwayDesktop::unavailable())
            GTEST_SKIP() << "sway tests skipped: " << *why;
        // Two outputs: workspaces 1 and 2 on HEADLESS-1, 3 and 4 on HEADLESS-2.
        desktop_.emplace(SwayDesktop::Options{.outputs = 2, .workspaces = 4});
        // Each layer is built on the one before it and is handed its address or a reference, so
        // this order is fixed and no layer may be emplaced again under the others.
        conn_.emplace(desktop_->swaySocket());
        system_.emplace(&*conn_);
        server_.emplace(*system_);
        ax_.emplace(*system_);
        installWindowServer(&*server_);
        installAccessibility(&*ax_);
    }
    void TearDown() override {
        // Runs while the members still exist, so the process-wide pointers are cleared before the
        // adapters go. It also clears adapters that a test installed in place of the fixture's.
        installWindowServer(nullptr);
        installAccessibility(nullptr);
    }

    // Turns a workspace name into sway's id, asking sway at each call. An unknown name fails the
    // test but still returns 0, so the caller's comparison goes on.
    uint64_t workspaceID(const std::string& name) {
        for (const json& w : desktop_->workspaces())
            if (w["name"] == name)
                return w["id"].get<uint64_t>();
        ADD_FAILURE() << "no workspace " << name;
        return 0;
    }
    // Reads the whole window list anew at each call, so it shows the effect of a command just
    // sent; nullopt means the window is not in the list.
    std::optional<WindowRecord> listed(uint32_t id) {
        for (const WindowRecord& r : WindowEnum::all())
            if (r.windowID == id)
                return r;
        return std::nullopt;
    }

    // Members are destroyed in reverse order: the adapters first, then the system and its
    // connection, and the desktop with its sway last.
    std::optional<SwayDesktop> desktop_;
    std::optional<sway::SwayConnection> conn_;
    std::optional<sway::SwayWindowSystem> system_;
    std::optional<WindowServerAdapter> server_;
    std::optional<AccessibilityAdapter> ax_;
};

} // namespace

TEST_F(SwayModelTest, DisplaysAndSpacesAreSwaysOutputsAndWorkspaces) {
    // Ground truth: the workspaces by output, in sway's order, and the one each shows.
    std::vector<DisplaySpaces> expected;
    uint64_t focused = 0;
    for (const json& w : desktop_->workspaces()) {
        const std::string output = w["output"];
        // A new group starts whenever the output differs from the last one, which relies on sway
        // listing an output's workspaces side by side: 1 and 2 fill the first group, and 3 opens
        // the second.
        if (expected.empty() || expected.back().displayUUID != output)
            expected.push_back({output, {}, 0});
        expected.back().spaces.push_back({w["id"].get<uint64_t>(), "", 0});
        // Each output shows one workspace, so visible is true once per group, while focused is
        // true for one workspace overall.
        if (w["visible"].get<bool>())
            expected.back().currentSpaceID = w["id"].get<uint64_t>();
        if (w["focused"].get<bool>())
            focused = w["id"].get<uint64_t>();
    }
    const std::vector<DisplaySpaces> displays = SpaceManager::listSpacesPerDisplay();
    EXPECT_EQ(displays, expected);
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].displayUUID, "HEADLESS-1");
    // The ordinals run on across the displays: two Spaces on each of two displays give four.
    EXPECT_EQ(SpaceManager::ordinalSpaceIDs(displays).size(), 4u);
    EXPECT_EQ(SpaceManager::activeSpaceID(), focused);
    EXPECT_EQ(SpaceManager::spaceName(workspaceID("3")), "3");
    EXPECT_EQ(SpaceManager::spaceName(999999), std::nullopt);

    // The active Space follows the focus to the other output.
    desktop_->command("workspace number 3");
    EXPECT_EQ(SpaceManager::activeSpaceID(), workspaceID("3"));
}

TEST_F(SwayModelTest, WindowsAreListedWithTheirProcessTitleAndWorkspace) {
    const std::vector<WindowRecord> all = WindowEnum::all();
    // The equal count rules out extra windows, and the loop below finds each expected one;
    // together they make the two lists the same.
    ASSERT_EQ(all.size(), desktop_->initialWindows().size());
    for (const SwayWindow& w : desktop_->initialWindows()) {
        SCOPED_TRACE(w.title);
        const std::optional<WindowRecord> r = listed(w.id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->pid, w.pid);
        EXPECT_EQ(r->ownerName, "foot");
        EXPECT_EQ(r->appID, "foot"); // its app_id: foot.desktop names its icon
        EXPECT_EQ(r->title, w.title);
        EXPECT_EQ(r->spaceIDs, std::vector<uint64_t>{workspaceID(desktop_->workspaceOf(w.id))});
        EXPECT_EQ(WindowEnum::spacesFor(w.id), r->spaceIDs); // asked afresh
    }
    // Grouped by Space: one window on each workspace.
    const auto groups = WindowEnum::groupedBySpace();
    // The groups are keyed by Space id, not by name or ordinal, hence the lookup through
    // workspaceID.
    EXPECT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups.at(workspaceID("2")).at(0).title, "ws 2");
    EXPECT_TRUE(SpaceManager::spacesFor(123456789).empty());
}

TEST_F(SwayModelTest, MovedFloatingStickyAndScratchpadWindows) {
    const SwayWindow& one = desktop_->initialWindows().at(0);
    const SwayWindow& two = desktop_->initialWindows().at(1);
    const SwayWindow& three = desktop_->initialWindows().at(2);

    // Moved with swaymsg: on its new Space at the next look.
    desktop_->command("[con_id=" + std::to_string(one.id) +
                      "] move container to workspace number 4");
    // The vector must hold workspace 4 alone, so a record of the old Space left behind would fail
    // here too.
    EXPECT_EQ(SpaceManager::spacesFor(one.id), std::vector<uint64_t>{workspaceID("4")});
    // Workspace 4 had one window of its own, and the moved one makes two.
    EXPECT_EQ(WindowEnum::groupedBySpace().at(workspaceID("4")).size(), 2u);

    // A floating window is listed, on its workspace.
    desktop_->command("[con_id=" + std::to_string(two.id) + "] floating enable");
    // Makes sure that sway did float the window; otherwise the listing below would only repeat the
    // tiled case.
    ASSERT_TRUE(desktop_->node(two.id)["type"] == "floating_con");
    ASSERT_TRUE(listed(two.id));
    EXPECT_EQ(listed(two.id)->spaceIDs, std::vector<uint64_t>{workspaceID("2")});

    // A sticky floating window lies on every workspace of its output (HEADLESS-2: 3 and 4).
    desktop_->command("[con_id=" + std::to_string(three.id) + "] floating enable, sticky enable");
    // Neither the order of the Spaces nor that of sway's ids is given, so both sides are sorted
    // before they are compared.
    std::vector<uint64_t> spaces = SpaceManager::spacesFor(three.id);
    std::sort(spaces.begin(), spaces.end());
    std::vector<uint64_t> both{workspaceID("3"), workspaceID("4")};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(spaces, both);

    // A scratchpad window is on no Space: in the window list, but not movable.
    desktop_->command("[con_id=" + std::to_string(two.id) + "] move scratchpad");
    ASSERT_EQ(desktop_->workspaceOf(two.id), "");
    EXPECT_FALSE(listed(two.id));
    EXPECT_TRUE(SpaceManager::spacesFor(two.id).empty());
    // Looks one layer below WindowEnum: the window server still reports the scratchpad window, so
    // it is the missing Space that keeps it out of WindowEnum's list.
    const std::optional<Value> raw =
        server_->copyWindowInfo(kCGWindowListExcludeDesktopElements, 0);
    ASSERT_TRUE(raw && raw->list());
    EXPECT_TRUE(std::any_of(raw->list()->begin(), raw->list()->end(), [&](const Value& d) {
        return d.find(cgkey::number)->number()->toU32() == two.id;
    }));
}

TEST_F(SwayModelTest, TheFocusedContainerIsTheFocusedWindow) {
    // The second window comes last on purpose: it still has the focus when the hit test below
    // looks for it.
    for (const SwayWindow& w :
         {desktop_->initialWindows().at(3), desktop_->initialWindows().at(1)}) {
        SCOPED_TRACE(w.title);
        desktop_->command("[con_id=" + std::to_string(w.id) + "] focus");
        ASSERT_TRUE(desktop_->node(w.id)["focused"].get<bool>());
        auto focused = WindowSource::focused();
        ASSERT_TRUE(focused) << focused.error().printed();
        EXPECT_EQ(focused->pid, w.pid);
        EXPECT_EQ(focused->windowID, w.id);
        EXPECT_EQ(focused->title, w.title);
    }
    // The hit test finds the focused window under a point of its frame, title bar included.
    const json node = desktop_->node(desktop_->initialWindows().at(1).id);
    AXElement found{};
    ASSERT_EQ(accessibility().copyElementAtPosition(accessibility().createSystemWide(),
                                                    node["rect"]["x"].get<float>() + 5,
                                                    node["rect"]["y"].get<float>() - 5, found),
              kAXErrorSuccess);
    EXPECT_EQ(found, (AXElement{AXElement::Kind::window, desktop_->initialWindows().at(1).id}));

    // An empty workspace focused: no frontmost application.
    desktop_->command("workspace number 7");
    EXPECT_EQ(WindowSource::focused().error().printed(), "noFrontmostApp");
}

TEST_F(SwayModelTest, WithoutSwayTheModelIsEmptyAndAccessibilityIsRefused) {
    // The desktop keeps running and this pid is alive, so the refusal below comes from the dead
    // connection and not from a missing process.
    const SwayWindow& one = desktop_->initialWindows().at(0);
    sway::SwayConnection gone(desktop_->runtimeDir().string() + "/no-such.sock");
    sway::SwayWindowSystem system(&gone);
    WindowServerAdapter server(system);
    AccessibilityAdapter ax(system);
    installWindowServer(&server);
    installAccessibility(&ax);
    // The window server side has no error to return and answers with empty lists and Space 0,
    // while accessibility reports a code.
    EXPECT_TRUE(SpaceManager::listSpacesPerDisplay().empty());
    EXPECT_EQ(SpaceManager::activeSpaceID(), 0u);
    EXPECT_TRUE(WindowEnum::all().empty());
    AXValue value;
    EXPECT_EQ(ax.copyAttributeValue(ax.createApplication(one.pid), axattr::focusedWindow, value),
              kAXErrorAPIDisabled);
    // The same text as for an empty workspace: at this level a lost sway and a missing focus look
    // alike.
    EXPECT_EQ(WindowSource::focused().error().printed(), "noFrontmostApp");
}
