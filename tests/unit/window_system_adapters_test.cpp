// The core's adapters over a window system's typed calls: the Space model,
// the window list, the focused-window lookup and the hit test read through
// them as through the original seams, and a window system's failures keep
// their meaning on the way.

#include "picker/window_at_point.h"
#include "spaces/accessibility_adapter.h"
#include "spaces/space_model.h"
#include "spaces/window_enum.h"
#include "spaces/window_server_adapter.h"
#include "spaces/window_source.h"
#include "tests/fakes/fake_window_system.h"

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

// Puts both adapters in place over one fake window system for the length of a test. The functions
// under test take no adapter as an argument and reach the fake through the installed pointers, so
// changing `system` in a test changes what they see.
class Adapters : public ::testing::Test {
  protected:
    Adapters() : server(system), ax(system) {
        installWindowServer(&server);
        installAccessibility(&ax);
    }
    // Runs before the members are destroyed, so the installed pointers never refer to a dead
    // adapter.
    ~Adapters() override {
        installWindowServer(nullptr);
        installAccessibility(nullptr);
    }

    // Must stay above the adapters: members are built in order of declaration, and both
    // constructors take it.
    FakeWindowSystem system;
    WindowServerAdapter server;
    AccessibilityAdapter ax;
};

TEST_F(Adapters, DisplaysAndSpacesKeepTheirIdsOrderAndNames) {
    const std::vector<DisplaySpaces> displays = SpaceManager::listSpacesPerDisplay();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].displayUUID, "HEADLESS-1");
    EXPECT_EQ(displays[0].currentSpaceID, 17u);
    EXPECT_EQ(displays[1].displayUUID, "HEADLESS-2");
    // Ordinals follow the order in which the Spaces are listed, not the size of their ids, so 41
    // comes before 17.
    EXPECT_EQ(SpaceManager::ordinalSpaceIDs(displays), (std::vector<CGSSpaceID>{41, 17, 93}));
    EXPECT_EQ(SpaceManager::activeSpaceID(), 93u);
    EXPECT_EQ(SpaceManager::spaceName(41), "mail");
    EXPECT_EQ(SpaceManager::spaceName(17), std::nullopt) << "an empty name is none";
    EXPECT_EQ(SpaceManager::spaceName(5), std::nullopt);
    EXPECT_EQ(SpaceManager::spacesFor(701), (std::vector<CGSSpaceID>{41, 17, 93}));

    // Losing the window system yields empty lists and a Space id of 0 here, so these calls alone
    // do not tell a failure from having nothing to list.
    system.reachable = false;
    EXPECT_TRUE(SpaceManager::listSpacesPerDisplay().empty());
    EXPECT_EQ(SpaceManager::activeSpaceID(), 0u);
    EXPECT_TRUE(SpaceManager::spacesFor(701).empty());
}

TEST_F(Adapters, TheDictionaryListChoosesAsTheTypedListDoes) {
    // Height and Space are fixed at values that pass the filters, so that each window below is
    // refused for the one property its call changes.
    const auto window = [](CGWindowID id, std::optional<int32_t> pid, int64_t layer, double width) {
        WindowListing w;
        w.windowID = id;
        w.pid = pid;
        w.layer = layer;
        w.width = width;
        w.height = 300;
        w.spaceIDs = {41};
        return w;
    };
    system.listed.push_back(window(702, 13, 0, 50));            // too narrow
    system.listed.push_back(window(703, 13, 20, 400));          // a dock
    system.listed.push_back(window(704, std::nullopt, 0, 400)); // no process
    for (const bool withNames : {true, false}) {
        SCOPED_TRACE(withNames);
        // The same windows are read twice, with and without names. Leaving names out must blank
        // the titles but not change which windows are chosen.
        const std::optional<Value> list = server.copyWindowInfo(
            kCGWindowListExcludeDesktopElements | (withNames ? 0 : kWindowListWithoutNames), 0);
        ASSERT_TRUE(list && list->list());
        std::vector<WindowRecord> fromDictionaries;
        for (const Value& entry : *list->list())
            if (auto r = WindowEnum::record(entry))
                fromDictionaries.push_back(std::move(*r));
        // Compares whole records in order, so the dictionaries have to carry every field that the
        // direct listing fills in.
        EXPECT_EQ(fromDictionaries, WindowEnum::all(withNames));
        // The three windows added above are all refused, which leaves the two the fake already
        // had.
        ASSERT_EQ(fromDictionaries.size(), 2u);
        EXPECT_EQ(fromDictionaries[1].title, withNames ? "News" : "");
    }
}

TEST_F(Adapters, TheFocusedWindowIsReadOnceWithItsOwnerAndTitle) {
    const auto focused = WindowSource::focused();
    ASSERT_TRUE(focused) << focused.error().printed();
    EXPECT_EQ(focused->pid, 12);
    EXPECT_EQ(focused->windowID, 701u);
    EXPECT_EQ(focused->title, "News");
    // A single focus read supplies pid, window number and title, with no further read of the
    // window, so the three belong to the same moment.
    EXPECT_EQ(system.focusReads, 1);
    EXPECT_EQ(system.windowReads, 0);

    // Asked again later, the application's focused window is read afresh,
    // and counts only while that application owns it.
    system.focus = WindowFacts{700, 11, "Inbox", std::nullopt};
    AXValue value;
    EXPECT_EQ(ax.copyAttributeValue(ax.createApplication(12), axattr::focusedWindow, value),
              kAXErrorNoValue);
    EXPECT_EQ(ax.copyAttributeValue(ax.createApplication(11), axattr::focusedWindow, value),
              kAXErrorSuccess);
    EXPECT_EQ(value, AXValue(AXElement{AXElement::Kind::window, 700}));
}

TEST_F(Adapters, FocusFailuresKeepTheirMeaning) {
    struct Case {
        const char* what;
        bool reachable;
        std::optional<WindowFacts> focus;
        const char* printed;
    };
    // Without a readable owner there is no process to name as frontmost, so that case ends like
    // having no focus at all. The unreachable system comes last on purpose, because the check
    // after the loop depends on the state it leaves.
    const Case cases[] = {
        {"nothing focused", true, std::nullopt, "noFrontmostApp"},
        {"an owner that cannot be read", true, WindowFacts{700, std::nullopt, "Inbox", {}},
         "noFrontmostApp"},
        {"no window system", false, WindowFacts{700, 11, "Inbox", {}}, "noFrontmostApp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        system.reachable = c.reachable;
        system.focus = c.focus;
        const auto focused = WindowSource::focused();
        ASSERT_FALSE(focused);
        EXPECT_EQ(focused.error().printed(), c.printed);
    }
    AXValue value;
    // With the window system still unreachable, a direct attribute read reports the API as
    // disabled, which is distinct from the missing value given when another application has the
    // focus.
    EXPECT_EQ(ax.copyAttributeValue(ax.createApplication(11), axattr::focusedWindow, value),
              kAXErrorAPIDisabled);
}

TEST_F(Adapters, TheHitTestFindsTheWindowWithItsFrameOwnerAndTitle) {
    // The point lies inside the frame that starts at (500, 20) and measures 400 by 300, so it
    // spans x from 500 to 900 and y from 20 to 320.
    const std::optional<WindowHit> hit = WindowHitTest::at({520, 25});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->windowID, 701u);
    EXPECT_EQ(hit->pid, 12);
    EXPECT_EQ(hit->title, "News");
    EXPECT_EQ(hit->frame, (Rect{500, 20, 400, 300}));
    EXPECT_EQ(system.hitTests, 1);
    EXPECT_EQ(system.windowReads, 0) << "the hit's attributes come with it";
    // The hit test has to pass a time limit of 250 ms on to the window system.
    EXPECT_EQ(system.lastTimeout, std::chrono::milliseconds(250));

    EXPECT_FALSE(WindowHitTest::at({5, 5})) << "nothing there";
    // The point that hit before now finds nothing, so an unreachable system looks the same to the
    // caller as an empty spot.
    system.reachable = false;
    EXPECT_FALSE(WindowHitTest::at({520, 25}));
}

TEST_F(Adapters, AWindowNamedByTheClickIsDescribedWhenListed) {
    const std::optional<WindowHit> hit = WindowHitTest::of(700);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->pid, 11);
    EXPECT_EQ(hit->title, "Inbox");
    EXPECT_EQ(hit->frame, (Rect{10, 20, 400, 300}));
    // Window 705 can be read by its id but is not added to `system.listed`, which shows that
    // readable attributes alone are not enough for a description.
    system.byID[705] = {705, 13, "Unlisted", Rect{0, 0, 400, 300}};
    EXPECT_FALSE(WindowHitTest::of(705)) << "a window the list leaves out";
    EXPECT_FALSE(WindowHitTest::of(999));
}

} // namespace
} // namespace vantorel::test
