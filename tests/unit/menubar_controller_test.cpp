// The tray menu's controller over fakes of every seam: the menu's rows, the
// next Space across displays, and every failure's notification.

#include "grid/grid_control.h"
#include "menu/menubar_controller.h"
#include "services/login_item_service.h"
#include "tests/fakes/fake_login_items.h"
#include "tests/fakes/fake_move_queue.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_services.h"
#include "tests/fakes/fake_status_item.h"
#include "tests/support/menu_description.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(MenubarController, NextSpaceRunsThroughEveryDisplayAndWraps) {
    // Read as one sequence, these displays give 3, 4, 9. The expected results follow from that: 4
    // crosses to 9 on the other display, 9 wraps to 3, and an id that is not in the sequence, such
    // as 0 or 77, starts at 3.
    const std::vector<DisplaySpaces> two = {display("A", {{3, 0}, {4, 4}}), display("B", {{9, 0}})};
    const std::vector<
        std::tuple<const char*, std::vector<DisplaySpaces>, CGSSpaceID, std::optional<CGSSpaceID>>>
        cases = {
            {"3 to 4", two, 3, 4},
            {"4 (full-screen) to the next display", two, 4, 9},
            {"last wraps to first", two, 9, 3},
            {"0 is no Space", two, 0, 3},
            {"an unknown Space", two, 77, 3},
            {"a single Space", {display("A", {{5, 0}})}, 5, 5},
            {"a display without Spaces", {display("A", {}), display("B", {{6, 0}})}, 6, 6},
            {"no displays", {}, 3, std::nullopt},
            {"displays without Spaces", {display("A", {})}, 3, std::nullopt},
        };
    for (const auto& [name, displays, current, next] : cases)
        EXPECT_EQ(MenubarController::nextSpaceAfter(current, displays), next) << name;
}

// Counts what the menu's "Show Grid…" asks of the installed Grid.
struct CountingGrid : GridControl {
    int shown = 0;
    void show() override { ++shown; }
    // Registers itself for its own lifetime, so the installed pointer does not outlive the object.
    // The destructor installs nullptr and not the previous Grid, so two of these must not be
    // nested.
    CountingGrid() { installGridControl(this); }
    ~CountingGrid() override { installGridControl(nullptr); }
};

constexpr CGWindowID kFocused = 8123;

// The fakes are members, so they exist before a test body creates its controller and are destroyed
// after it. Each test gets a new fixture, which starts the counters and recorded calls afresh.
struct ControllerTest : ::testing::Test {
    FakePlatform platform;
    CapturingLog log;
    CapturingNotify center;
    ManualMainQueue main;
    FakeMoveQueue moves;
    FakeStatusBar bar;
    FakeLoginItemService login;
    FakeProgramLauncher programs;
    int terminated = 0;
    // Empty means no desktop is named, so no settings program can be chosen; the failure test
    // depends on this default.
    std::string currentDesktop;

    ControllerTest() {
        // Space 4 is active and is the last on the first display, so the next Space is 9 on the
        // second one. The menu rows in kRows describe exactly this layout.
        platform.server.displays =
            Value::List{fakeDisplay("37D8832A-2D66", {3, 4}, 4), fakeDisplay("B2", {9}, 9)};
        platform.server.active = 4;
        // Keyed by Space id: this entry is what makes Space 4 show as full-screen in the menu.
        platform.server.types[4] = 4;
        platform.ax.frontmost = 501;
        platform.ax.focusedValue = AXElement{AXElement::Kind::window, 77};
        platform.ax.windowNumber = kFocused;
        platform.ax.titleValue = std::string("Inbox");
    }

    // Passing nullopt stands for a program without a version. The callbacks capture the fixture
    // and read currentDesktop when called, so a test may change it after the controller is built.
    // The environment must not be used once the fixture is gone.
    MenubarController::Environment environment(std::optional<std::string> version = "1.4.2") {
        MenubarController::Environment env;
        env.version = std::move(version);
        env.applicationID = "com.quillon.vantorel";
        env.terminate = [this] { ++terminated; };
        env.currentDesktop = [this] { return currentDesktop; };
        return env;
    }

    // Sets what the notification center answers and lets the answer land.
    void notificationsAllowed(bool allowed) {
        // The order matters: the answer is set, then asked for, then landed by the drain. Without
        // the drain Notify would keep the status it had before.
        center.status = allowed ? Notify::kStatusAuthorized : Notify::kStatusDenied;
        Notify::refreshStatus();
        main.drain(1);
    }

    // The shown menu's item titled `title`, searched through submenus.
    static const MenuItem* find(const Menu& menu, const std::string& title) {
        // Depth first in menu order, so the first match wins when titles repeat. The title must
        // match exactly, including the two leading spaces of a Space item. The pointer refers into
        // the given menu and is good only as long as that menu is.
        for (const MenuItem& item : menu.items) {
            if (item.title == title)
                return &item;
            if (item.submenu)
                if (const MenuItem* inner = find(*item.submenu, title))
                    return inner;
        }
        return nullptr;
    }
    // A failed ASSERT leaves this helper but not the calling test, which carries on with the
    // failure recorded.
    void choose(const std::string& title) {
        const MenuItem* item = find(bar.shown(), title);
        ASSERT_NE(item, nullptr) << title;
        ASSERT_TRUE(item->activate()) << title;
    }

    std::vector<std::string> notifications() {
        // Completions may still be waiting on the main queue, so it is drained before the bodies
        // are read. The zero count and zero seconds keep a test that expects no notification from
        // waiting for one.
        main.drain(0, std::chrono::seconds(0));
        return center.bodies();
    }
};

// The whole menu for the fixture's default state, one string per row, with submenu rows marked "
// > ". Tests also use positions in it: index 1 is the active Space, index 9 is Space 9, and one
// test takes the last 27 rows. Adding or removing a row means adjusting those numbers.
const std::vector<std::string> kRows = {
    "(Vantorel 1.4.2)",
    "(Active space: 4)",
    "---",
    "Send focused window to…",
    "  > (Display 1  (37D8832A))",
    "  >   Space 1  id 3",
    "  >   Space 2  id 4  [fullscreen]  ●",
    "  > ---",
    "  > (Display 2  (B2))",
    "  >   Space 1  id 9",
    "  > ---",
    "Send focused window to next space ^n",
    "---",
    "Show Grid… ^g",
    "Refresh ^r",
    "---",
    "Launch at Login",
    "---",
    "Quillon",
    "  > Vantorel on quillon.com",
    "  > Support",
    "  > Privacy Policy",
    "  > Terms",
    "  > ---",
    "  > All Quillon apps",
    "Check for Updates…",
    "Quit Vantorel ^q",
};

TEST_F(ControllerTest, InstallShowsTheItemAndBuildsTheMenuInOrder) {
    MenubarController controller(environment());
    controller.install();
    EXPECT_EQ(bar.lengths, std::vector<double>{44});
    EXPECT_EQ(bar.item.symbol, "square.stack.3d.up");
    EXPECT_EQ(bar.item.accessibilityDescription, "Vantorel");
    EXPECT_EQ(bar.item.title, "VNT");
    // Installing attaches one menu straight away, so there is something to show before the first
    // opening.
    ASSERT_EQ(bar.item.menus.size(), 1u);
    // Notifications' status is unknown yet: no warning.
    EXPECT_EQ(describe(bar.shown()), kRows);
    EXPECT_THAT(log.lines(), ElementsAre("info general: status item installed imageOK=true"));

    // The frame line comes half a second later.
    ASSERT_EQ(bar.delayed.size(), 1u);
    // The fake bar holds the delayed callback instead of running it. The test calls it by hand, so
    // no real time passes.
    EXPECT_EQ(bar.delayed[0].first, std::chrono::milliseconds(500));
    ::testing::internal::CaptureStderr();
    bar.delayed[0].second();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Vantorel: button window frame=(1180, 0, 24, 24)\n");
}

TEST_F(ControllerTest, WithoutAButtonOrSymbolTheItemIsStillInstalledForALaterTray) {
    // The button, the symbol, the frame and the version are all absent here, and each has its own
    // visible result below: a line on stderr, imageOK=false, a frame of zeros and a placeholder in
    // the first row.
    bar.item.hasButton = false;
    bar.item.symbolExists = false;
    bar.item.frame = {};
    MenubarController controller(environment(std::nullopt));
    ::testing::internal::CaptureStderr();
    // Capturing has to start before this call, because the missing button is reported during the
    // install, while the frame line comes from the delayed callback.
    controller.install();
    bar.delayed.at(0).second();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Vantorel: status item has no button\nVantorel: button window frame=(0, 0, 0, 0)\n");
    EXPECT_EQ(bar.item.title, "VNT");
    EXPECT_THAT(log.lines(), ElementsAre("info general: status item installed imageOK=false"));
    ASSERT_TRUE(bar.item.menuAttached);
    EXPECT_EQ(describe(bar.shown()).front(), "(Vantorel (no version in Info.plist))");
}

TEST_F(ControllerTest, EveryOpeningRebuildsWithTheWarningBlockOnlyWhileNotificationsAreOff) {
    MenubarController controller(environment());
    controller.install();
    // What comes before the rows every menu has.
    const auto warningRows = [&] {
        std::vector<std::string> rows = describe(bar.shown());
        EXPECT_GE(rows.size(), kRows.size());
        // Drops the common rows from the end and keeps what stands before them: 30 rows leave 3,
        // and 27 leave none. The min prevents the unsigned subtraction from wrapping if a menu is
        // shorter than expected.
        rows.resize(rows.size() - std::min(rows.size(), kRows.size()));
        return rows;
    };

    // The message has to be remembered before the menu is rebuilt, or the block would have no
    // last-error row.
    Notify::show("Vantorel", "Move failed: noFrontmostApp");
    notificationsAllowed(false);
    bar.item.needsUpdate();
    EXPECT_THAT(warningRows(),
                ElementsAre("<orange bold>Notifications are off: errors cannot reach you. Turn on…",
                            "(<red>Last error: Move failed: noFrontmostApp)", "---"));
    const std::vector<std::string> rows = describe(bar.shown());
    // 27 is the size of kRows. The block is put in front and changes nothing after it.
    EXPECT_EQ(std::vector<std::string>(rows.end() - 27, rows.end()), kRows);

    // The opening asks for the status again; its answer shows next time.
    center.status = Notify::kStatusAuthorized;
    // The menu is built from the status already known, while the new answer waits in the main
    // queue. So this opening still has the three warning rows, and the one after the drain has
    // none.
    const int asked = center.settingsRequests;
    bar.item.needsUpdate();
    EXPECT_EQ(center.settingsRequests, asked + 1);
    EXPECT_EQ(warningRows().size(), 3u);
    main.drain(1);
    bar.item.needsUpdate();
    EXPECT_EQ(describe(bar.shown()), kRows);

    // Live data on every opening.
    platform.server.active = 9;
    // Notifications are allowed again, so no block shifts the rows and the fixed indexes 1 and 9
    // match those of kRows.
    bar.item.needsUpdate();
    EXPECT_EQ(describe(bar.shown())[1], "(Active space: 9)");
    EXPECT_EQ(describe(bar.shown())[9], "  >   Space 1  id 9  ●");
}

TEST_F(ControllerTest, SpaceItemsAndNextSpaceMoveTheFocusedWindow) {
    MenubarController controller(environment());
    controller.install();
    // Three moves follow: the item asks for 9 directly, the next Space after the active 4 is also
    // 9, and once 9 is active the next one wraps to 3.
    choose("  Space 1  id 9");
    choose("Send focused window to next space");
    platform.server.active = 9;
    // The menu is not rebuilt after the active Space changes; the controller reads the active
    // Space at the moment of the call, which is how it arrives at 3.
    controller.sendToNextSpace();
    EXPECT_THAT(moves.moves(), ElementsAre(std::pair<CGWindowID, CGSSpaceID>{kFocused, 9},
                                           std::pair<CGWindowID, CGSSpaceID>{kFocused, 9},
                                           std::pair<CGWindowID, CGSSpaceID>{kFocused, 3}));
    EXPECT_EQ(log.lines().back(), "info general: Menubar.move: wid=8123 to=3 title=Inbox");
    // A move that worked says nothing.
    moves.requests[0].done(std::nullopt);
    EXPECT_THAT(notifications(), IsEmpty());
}

TEST_F(ControllerTest, EveryFailureIsLoggedAndNotifiedAsAFailedMove) {
    MenubarController controller(environment());
    controller.install();
    struct Case {
        const char* name;
        std::function<void()> act;
        std::string message;
    };
    // Each entry provokes one failure and names its message without the prefixes that the log and
    // the notification add. The entries run in order against one fixture, so an entry that changes
    // the fakes puts them back.
    const std::vector<Case> cases = {
        {"an item without Space id", [&] { controller.sendToSpace(titled("  Space 2  id 4")); },
         "menu item '  Space 2  id 4' carries no Space id"},
        {"no Spaces",
         [&] {
             // The displays are emptied for this call only, and the later cases start again from
             // the usual layout.
             platform.server.displays = Value::List{};
             controller.sendToNextSpace();
             platform.server.displays =
                 Value::List{fakeDisplay("37D8832A-2D66", {3, 4}, 4), fakeDisplay("B2", {9}, 9)};
         },
         "no Spaces found, so there is no next Space"},
        {"no focused window",
         [&] {
             // With no frontmost application the focused window cannot be found, so the failure
             // comes before a move is requested.
             platform.ax.frontmost.reset();
             choose("  Space 1  id 3");
             platform.ax.frontmost = 501;
         },
         "noFrontmostApp"},
        {"the move failed",
         [&] {
             // Choosing the item queues a request, and the fake leaves it pending. The last
             // request is therefore this one, and completing it with an error reports the failure
             // after the action itself has returned.
             choose("  Space 1  id 3");
             moves.requests.back().done(MoveError::unknownSpace(3));
         },
         MoveError::unknownSpace(3).description()},
        {"no application id",
         [&] {
             // A second controller with an empty id, called directly and not installed. No desktop
             // is named either, yet the message is about the id, so the id is checked before a
             // settings program is looked for.
             auto env = environment();
             env.applicationID.clear();
             MenubarController outside(env);
             outside.openNotifications();
         },
         "no application id (this build was made without one), so there is no Notifications page "
         "to open"},
        {"no settings program", [&] { choose(""); },
         "could not build the Notifications settings link"},
    };
    // The last case picks the warning line, which exists only while notifications are off and only
    // in a menu built after that became known.
    notificationsAllowed(false);
    bar.item.needsUpdate();
    std::vector<std::string> bodies, lines;
    for (const Case& c : cases) {
        c.act();
        bodies.push_back("Move failed: " + c.message);
        lines.push_back("error general: Menubar: " + c.message);
    }
    // The bodies arrive although the status is denied: being switched off does not stop the
    // controller from sending notifications.
    EXPECT_EQ(notifications(), bodies);
    EXPECT_THAT(center.titles(), ::testing::Each("Vantorel"));
    // The log also holds info lines, such as the one from the install, so only lines that begin
    // with "error" are compared. Equal lists also prove that no failure was logged twice.
    std::vector<std::string> errors;
    for (const std::string& line : log.lines())
        if (line.rfind("error", 0) == 0)
            errors.push_back(line);
    EXPECT_EQ(errors, lines);
}

TEST_F(ControllerTest, ACompletionAfterTheControllerIsGoneShowsNothing) {
    {
        // The inner scope destroys the controller while its move is still pending. The request
        // lives in the fixture's queue, so its completion can run afterwards and must not reach
        // the dead controller.
        MenubarController controller(environment());
        controller.install();
        choose("  Space 1  id 3");
    }
    ASSERT_EQ(moves.requests.size(), 1u);
    moves.requests[0].done(MoveError::unknownSpace(3));
    EXPECT_THAT(notifications(), IsEmpty());
}

TEST_F(ControllerTest, LaunchAtLoginTogglesAndTheCheckMarkFollowsAtOnce) {
    MenubarController controller(environment());
    controller.install();
    choose("Launch at Login");
    EXPECT_EQ(login.current, LoginItemStatus::enabled);
    // No opening is simulated between the choice and this check, so the toggle itself must rebuild
    // the menu. Contains compares whole rows, so the unchecked title further down cannot be
    // satisfied by a row with "[x]".
    EXPECT_THAT(describe(bar.shown()), ::testing::Contains("[x] Launch at Login"));
    choose("Launch at Login");
    EXPECT_EQ(login.current, LoginItemStatus::notRegistered);
    EXPECT_THAT(describe(bar.shown()), ::testing::Contains("Launch at Login"));
}

TEST_F(ControllerTest, GridRefreshAndQuitDoWhatTheySay) {
    MenubarController controller(environment());
    controller.install();
    {
        // The scope ends the Grid's registration, which leaves none installed for the call at the
        // end of the test.
        CountingGrid grid;
        choose("Show Grid…");
        EXPECT_EQ(grid.shown, 1);
    }
    // Refreshing attaches a new menu and does not edit the shown one, so the count of menus rises
    // by one.
    const std::size_t built = bar.item.menus.size();
    choose("Refresh");
    EXPECT_EQ(bar.item.menus.size(), built + 1);
    EXPECT_EQ(terminated, 0);
    choose("Quit Vantorel");
    EXPECT_EQ(terminated, 1);

    // Without a Grid installed, its item does no harm.
    MenubarController plain;
    plain.showGrid();
}

TEST_F(ControllerTest, TheWarningLineOpensTheDesktopsOwnNotificationSettings) {
    // Both programs are installed, so the choice has to come from the desktop's name and not from
    // what happens to be available.
    programs.installed = {{"gnome-control-center", "/usr/bin/gnome-control-center"},
                          {"xfce4-notifyd-config", "/usr/bin/xfce4-notifyd-config"}};
    MenubarController controller(environment());
    controller.install();
    notificationsAllowed(false);
    // Set after the controller was built, to show that the desktop is read when the line is
    // chosen. "ubuntu" has no program of its own, so the second name, GNOME, decides.
    currentDesktop = "ubuntu:GNOME";
    bar.item.needsUpdate();
    choose("");
    EXPECT_THAT(programs.started, ElementsAre(std::vector<std::string>{
                                      "/usr/bin/gnome-control-center", "notifications"}));
    EXPECT_THAT(notifications(), IsEmpty());
}

} // namespace
} // namespace vantorel::test
