// The Grid window on a test desktop: the real desktop platform in grid-host,
// our yabai server, a session bus with a notification server, drags typed by
// xdotool, and what the X server and the Grid's widgets then show.

#include "grid_host_client.h"
#include "session_bus.h"
#include "test_desktop.h"
#include "yabai_server.h"

#include <QColor>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

struct Geometry {
    int x = -1, y = -1, width = -1, height = -1;
    bool viewable = false;
};

class Grid : public ::testing::Test {
  protected:
    explicit Grid(bool accessibility = false) {
        if (accessibility) {
            // The AT-SPI bus on the private session bus, before the Grid's program.
            launcher = desktop.spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                                     {bus.envEntry()});
            EXPECT_TRUE(desktop.waitFor([&] { return bus.nameHasOwner("org.a11y.Bus"); }))
                << "no AT-SPI bus";
        }
        host = std::make_unique<GridHost>(
            desktop, std::vector<std::string>{bus.envEntry(), "QT_QPA_PLATFORM=xcb",
                                              accessibility ? "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"
                                                            : "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"});
        bus.startNotificationServer(desktop);
        bus.startMonitor();
        startYabaiServer(desktop);
        alphaWindow = desktop.openWindow({.title = "Alpha", .wmClass = "Editor", .desktop = 0});
        alpha = alphaWindow.id();
        beta = desktop.openWindow({.title = "Beta", .wmClass = "Mail", .desktop = 1}).id();
    }

    // The window's inner rectangle in root coordinates, as the X server has it.
    Geometry geometry(std::uint32_t window) {
        const RunResult r = desktop.runCapture({"xwininfo", "-id", std::to_string(window)});
        Geometry g;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            auto value = [&](const char* key, int& field) {
                if (const auto at = line.find(key); at != std::string::npos)
                    field = std::stoi(line.substr(at + std::string(key).size()));
            };
            value("Absolute upper-left X:", g.x);
            value("Absolute upper-left Y:", g.y);
            value("Width:", g.width);
            value("Height:", g.height);
            if (line.find("Map State: IsViewable") != std::string::npos)
                g.viewable = true;
        }
        return g;
    }

    // Shows the Grid and waits until the X server has it where the toolkit
    // thinks it is, so that the rectangles of a dump are on the screen, and
    // until the Grid, following the desktop, lists its own window (a row that
    // shifts those below it).
    GridSnapshot showGrid() {
        host->show();
        GridSnapshot grid;
        EXPECT_TRUE(desktop.waitFor([&] {
            grid = host->dump();
            // Built whole: on a loaded machine a redraw may take several slices.
            if (!grid.window || !grid.visible || grid.building ||
                grid.spacesListing(*grid.window).empty())
                return false;
            const Geometry g = geometry(*grid.window);
            return g.viewable && g.x == grid.windowRect.x && g.y == grid.windowRect.y &&
                   g.width == grid.windowRect.width && g.height == grid.windowRect.height;
        })) << "the Grid window did not come up";
        return grid;
    }

    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(desktop.runCapture(argv).status, 0);
    }

    // Presses on `from`, moves there in several steps and waits until `until`
    // holds for the Grid as it then stands, runs `meanwhile`, then releases.
    void drag(int fromX, int fromY, int toX, int toY,
              const std::function<bool(const GridSnapshot&)>& until,
              const std::function<void()>& meanwhile = {}) {
        xdotool({"mousemove", std::to_string(fromX), std::to_string(fromY)});
        xdotool({"mousedown", "1"});
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps; ++i)
            xdotool({"mousemove", std::to_string(fromX + (toX - fromX) * i / kSteps),
                     std::to_string(fromY + (toY - fromY) * i / kSteps)});
        EXPECT_TRUE(desktop.waitFor([&] { return until(host->dump()); }))
            << "the Grid did not show the drag";
        if (meanwhile)
            meanwhile();
        xdotool({"mouseup", "1"});
    }

    void wmctrl(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"wmctrl"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(desktop.runCapture(argv).status, 0);
    }

    std::vector<std::string> notificationBodies() {
        std::vector<std::string> out;
        for (const NotifyCall& call : bus.notifyCalls())
            out.push_back(call.body);
        return out;
    }

    ~Grid() override {
        host.reset();
        if (launcher > 0) {
            // The launcher's bus and the registry it had started go with it.
            const std::vector<pid_t> started = childrenOf(launcher);
            desktop.stop(launcher);
            for (pid_t pid : started)
                stopForeignProcess(pid);
        }
    }

    TestDesktop desktop;
    SessionBus bus;
    pid_t launcher = -1;
    std::unique_ptr<GridHost> host;
    Window alphaWindow;
    std::uint32_t alpha = 0, beta = 0;
};

class AccessibleGrid : public Grid {
  protected:
    AccessibleGrid() : Grid(true) {}

    // The Grid's program as AT-SPI shows it, once its window is in the tree.
    std::string tree() {
        std::string out;
        desktop.waitFor(
            [&] {
                out = desktop
                          .runCapture({"/usr/bin/python3",
                                       VANTOREL_SOURCE_DIR "/tests/desktop/grid_atspi.py",
                                       "Vantorel"},
                                      30s, {bus.envEntry()})
                          .out;
                return out.find("Vantorel Grid") != std::string::npos;
            },
            20s);
        return out;
    }
};

TEST_F(Grid, OpensCentredAndComesBackAfterCloseWithItsGeometryAndAFreshModel) {
    GridSnapshot grid = showGrid();
    ASSERT_TRUE(grid.window);
    const std::uint32_t window = *grid.window;
    EXPECT_EQ(desktop.windowName(window), "Vantorel Grid");
    // Asked of the window manager: move, resize, maximise and close, no minimise
    // (Motif functions 0x2 | 0x4 | 0x10 | 0x20). Openbox keeps its minimise button all the same.
    EXPECT_THAT(desktop.runCapture({"xprop", "-id", std::to_string(window), "_MOTIF_WM_HINTS"}).out,
                ::testing::HasSubstr("= 0x3, 0x36,"));
    const Geometry first = geometry(window);
    EXPECT_EQ(first.width, 700);
    EXPECT_EQ(first.height, 500);
    // Centred on the 1280 x 800 screen, give or take the window manager's frame.
    EXPECT_NEAR(first.x + first.width / 2, 640, 12);
    EXPECT_NEAR(first.y + first.height / 2, 400, 30);

    // Four Spaces in one column; each window in its own Space's cell.
    ASSERT_EQ(grid.cells.size(), 4u);
    EXPECT_EQ(grid.cells[0].name, "Space 1  id 1, active");
    EXPECT_EQ(grid.cells[3].name, "Space 4  id 4");
    EXPECT_THAT(grid.spacesListing(alpha), ElementsAre(1));
    EXPECT_THAT(grid.spacesListing(beta), ElementsAre(2));
    EXPECT_EQ(grid.row(alpha, 1)->name, "Editor \u00B7 Alpha");

    // The user resizes and closes it; a window opened meanwhile shows on the next show().
    xdotool({"windowsize", std::to_string(window), "820", "560"});
    ASSERT_TRUE(desktop.waitFor([&] { return geometry(window).width == 820; }));
    const Geometry resized = geometry(window);
    ASSERT_EQ(desktop.runCapture({"wmctrl", "-i", "-c", std::to_string(window)}).status, 0);
    ASSERT_TRUE(desktop.waitFor([&] { return !host->dump().visible; }));
    EXPECT_TRUE(desktop.windowExists(window));
    const std::uint32_t gamma =
        desktop.openWindow({.title = "Gamma", .wmClass = "Web", .desktop = 2}).id();

    grid = showGrid();
    EXPECT_EQ(grid.window, window);
    EXPECT_TRUE(grid.visible);
    EXPECT_THAT(grid.spacesListing(gamma), ElementsAre(3));
    ASSERT_TRUE(desktop.waitFor([&] { return geometry(window).width == 820; }));
    const Geometry again = geometry(window);
    EXPECT_EQ(again.height, resized.height);
    EXPECT_EQ(again.x, resized.x);
    EXPECT_EQ(again.y, resized.y);
}

TEST_F(Grid, DraggingARowOntoAnotherSpaceMovesTheWindowThere) {
    const GridSnapshot grid = showGrid();
    const auto* row = grid.row(alpha, 1);
    const auto* target = grid.cell(3);
    ASSERT_TRUE(row && target);
    EXPECT_FALSE(target->hovering);

    drag(row->rect.centerX(), row->rect.centerY(), target->rect.centerX(), target->rect.centerY(),
         [](const GridSnapshot& g) { return g.cell(3)->hovering; });

    ASSERT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(alpha) == 2u; }))
        << "the window did not move to the third desktop";
    EXPECT_TRUE(desktop.waitFor([&] {
        const GridSnapshot after = host->dump();
        return after.spacesListing(alpha) == std::vector<std::uint64_t>{3} &&
               !after.cell(3)->hovering;
    })) << "the row did not move to the third Space's cell";
    EXPECT_EQ(desktop.windowDesktop(beta), 1u);
    EXPECT_THAT(notificationBodies(), IsEmpty());
}

// Typed into the shown Grid: the rows narrow to the matching windows; an arrow
// selects, a digit sends the selected window (read back from the window manager).
TEST_F(Grid, TypedLettersNarrowTheRowsAndArrowsWithADigitSendTheSelectedWindow) {
    showGrid();
    xdotool({"type", "--delay", "20", "MAIL be"});
    GridSnapshot grid;
    EXPECT_TRUE(desktop.waitFor([&] {
        grid = host->dump();
        return grid.rows.size() == 1 && !grid.building;
    })) << "the Grid still shows "
        << grid.rows.size() << " rows";
    ASSERT_EQ(grid.rows.size(), 1u);
    EXPECT_EQ(grid.rows[0].windowID, beta);
    EXPECT_EQ(grid.cell(2)->name, "Space 2  id 2  \u00B7  1 of 1");

    xdotool({"key", "Down", "4"});
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(beta) == 3u; }))
        << "Beta did not move to the fourth desktop";
    EXPECT_EQ(desktop.windowDesktop(alpha), 0u);
    // The filter holds while the Grid follows the move.
    EXPECT_TRUE(desktop.waitFor([&] {
        grid = host->dump();
        return grid.rows.size() == 1 && grid.spacesListing(beta) == std::vector<std::uint64_t>{4};
    }));
    EXPECT_THAT(notificationBodies(), IsEmpty());
}

// A solid square icon of 16 pixels in `rgb` ("#2040d0"), as PNG.
void writeIcon(const std::filesystem::path& file, const char* rgb) {
    std::filesystem::create_directories(file.parent_path());
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(rgb));
    ASSERT_TRUE(icon.save(QString::fromStdString(file.string())));
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Each row shows its application's icon: its desktop entry's, found by the
// entry's name or its StartupWMClass, the icon by path or in the icon theme;
// else the window's own (_NET_WM_ICON); else a generic one (openbox puts its
// own default icon on a window without one). Read as the Grid paints them.
TEST_F(Grid, RowsShowTheirDesktopEntrysIconElseTheWindowsOwnElseAGenericOne) {
    const std::filesystem::path data = desktop.home() / ".local/share";
    writeFile(data / "icons/hicolor/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps\n\n"
              "[16x16/apps]\nSize=16\nContext=Applications\nType=Fixed\n");
    writeIcon(data / "icons/hicolor/16x16/apps/vantorel-test-notes.png", "#e0c020");
    writeIcon(desktop.home() / "mail-icon.png", "#2040d0");
    // Beta's class is Mail: found by the entry's name, lower-cased.
    writeFile(data / "applications/mail.desktop",
              "[Desktop Entry]\nType=Application\nName=Mail\nIcon=" +
                  (desktop.home() / "mail-icon.png").string() + "\n");
    writeFile(data / "applications/org.example.Jotter.desktop",
              "[Desktop Entry]\nType=Application\nName=Jotter\nIcon=vantorel-test-notes\n"
              "StartupWMClass=Notes\n");
    const std::uint32_t painter =
        desktop
            .openWindow({.title = "Canvas", .wmClass = "Painter", .desktop = 0, .icon = "d02020"})
            .id();
    const std::uint32_t notes =
        desktop
            .openWindow({.title = "Jottings", .wmClass = "Notes", .desktop = 2, .icon = "20a0a0"})
            .id();
    const std::uint32_t plain =
        desktop.openWindow({.title = "Plain", .wmClass = "Plain", .desktop = 3}).id();

    const GridSnapshot grid = showGrid();
    std::map<std::uint32_t, std::string> shown;
    for (const GridSnapshot::Row& row : grid.rows)
        shown[row.windowID] = row.iconColor;
    EXPECT_EQ(shown[painter], "#d02020");
    EXPECT_EQ(shown[beta], "#2040d0");
    EXPECT_EQ(shown[notes], "#e0c020");
    // Notes carries its own icon too: its entry's comes first. Neither: the
    // same generic icon for both.
    EXPECT_EQ(shown[alpha], shown[plain]);
    EXPECT_THAT(shown[alpha], Not(testing::AnyOf("#d02020", "#2040d0", "#e0c020", "#20a0a0")));
}

// A drop with shift held follows the window: the user is on its Space afterwards.
TEST_F(Grid, AShiftDropFollowsTheWindowToItsSpace) {
    const GridSnapshot grid = showGrid();
    const auto* row = grid.row(alpha, 1);
    const auto* target = grid.cell(3);
    ASSERT_TRUE(row && target);
    drag(
        row->rect.centerX(), row->rect.centerY(), target->rect.centerX(), target->rect.centerY(),
        [](const GridSnapshot& g) { return g.cell(3)->hovering; },
        [&] {
            xdotool({"keydown", "shift"});
        });
    xdotool({"keyup", "shift"});
    EXPECT_TRUE(desktop.waitFor([&] {
        return desktop.windowDesktop(alpha) == 2u && desktop.currentDesktop() == 2u &&
               desktop.activeWindow() == alpha;
    })) << "on desktop "
        << desktop.currentDesktop();
    EXPECT_THAT(notificationBodies(), IsEmpty());
}

TEST_F(Grid, ADragReleasedOutsideEveryCellMovesNothing) {
    GridSnapshot grid = showGrid();
    const auto* row = grid.row(alpha, 1);
    ASSERT_TRUE(row);
    // Released on the header, above the scroll area.
    const Geometry window = geometry(*grid.window);
    drag(row->rect.centerX(), row->rect.centerY(), window.x + window.width / 2, window.y + 12,
         [](const GridSnapshot& g) {
             for (const auto& cell : g.cells)
                 if (cell.hovering)
                     return false;
             return true;
         });

    // Moves run in order: once a later one has landed, a move of Alpha would have too.
    grid = host->dump();
    const auto* betaRow = grid.row(beta, 2);
    const auto* target = grid.cell(4);
    ASSERT_TRUE(betaRow && target);
    drag(betaRow->rect.centerX(), betaRow->rect.centerY(), target->rect.centerX(),
         target->rect.centerY(), [](const GridSnapshot& g) { return g.cell(4)->hovering; });
    ASSERT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(beta) == 3u; }));
    EXPECT_TRUE(desktop.waitFor(
        [&] { return host->dump().spacesListing(beta) == std::vector<std::uint64_t>{4}; }));
    EXPECT_EQ(desktop.windowDesktop(alpha), 0u);
    EXPECT_THAT(host->dump().spacesListing(alpha), ElementsAre(1));
}

TEST_F(Grid, FollowsTheDesktopWhileShownAndNotWhileHidden) {
    GridSnapshot grid = showGrid();
    const int redrawsBefore = grid.redraws;

    // Moved by another program: the row goes to Space 3's cell without a click.
    wmctrl({"-i", "-r", std::to_string(alpha), "-t", "2"});
    EXPECT_TRUE(desktop.waitFor([&] {
        return host->dump().spacesListing(alpha) == std::vector<std::uint64_t>{3};
    })) << "the Grid did not follow an outside move";

    // Opened, renamed, closed.
    const Window gammaWindow =
        desktop.openWindow({.title = "Gamma", .wmClass = "Web", .desktop = 3});
    const std::uint32_t gamma = gammaWindow.id();
    EXPECT_TRUE(desktop.waitFor([&] {
        return host->dump().spacesListing(gamma) == std::vector<std::uint64_t>{4};
    })) << "a new window did not appear";
    xdotool({"set_window", "--name", "Beta renamed", std::to_string(beta)});
    EXPECT_TRUE(desktop.waitFor([&] {
        const GridSnapshot now = host->dump();
        const auto* row = now.row(beta, 2);
        return row && row->name == "Mail \u00B7 Beta renamed";
    })) << "a renamed window kept its old title";
    desktop.closeWindows(gammaWindow);
    EXPECT_TRUE(desktop.waitFor([&] { return host->dump().spacesListing(gamma).empty(); }))
        << "a closed window kept its row";

    // Desktops added and removed.
    wmctrl({"-n", "5"});
    EXPECT_TRUE(desktop.waitFor([&] { return host->dump().cells.size() == 5u; }))
        << "a new desktop did not appear";
    wmctrl({"-n", "4"});
    EXPECT_TRUE(desktop.waitFor([&] { return host->dump().cells.size() == 4u; }))
        << "a removed desktop stayed";
    EXPECT_GT(host->dump().redraws, redrawsBefore);

    // Hidden, it listens to nothing: a move leaves it as it was...
    ASSERT_EQ(desktop.runCapture({"wmctrl", "-i", "-c", std::to_string(*grid.window)}).status, 0);
    ASSERT_TRUE(desktop.waitFor([&] { return !host->dump().visible; }));
    const int redrawsHidden = host->dump().redraws;
    wmctrl({"-i", "-r", std::to_string(alpha), "-t", "0"});
    ASSERT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(alpha) == 0u; }));
    std::this_thread::sleep_for(300ms);
    grid = host->dump();
    EXPECT_EQ(grid.redraws, redrawsHidden) << "the hidden Grid followed a move";
    EXPECT_THAT(grid.spacesListing(alpha), ElementsAre(3));

    // ...and shown again it reads the desktop, then follows it again.
    grid = showGrid();
    EXPECT_THAT(grid.spacesListing(alpha), ElementsAre(1));
    wmctrl({"-i", "-r", std::to_string(beta), "-t", "3"});
    EXPECT_TRUE(desktop.waitFor([&] {
        return host->dump().spacesListing(beta) == std::vector<std::uint64_t>{4};
    })) << "the Grid shown again did not follow";
}

TEST_F(Grid, ADragInProgressSurvivesAnUpdateAndStillMoves) {
    const GridSnapshot grid = showGrid();
    const auto* row = grid.row(alpha, 1);
    const auto* target = grid.cell(3);
    ASSERT_TRUE(row && target);

    drag(
        row->rect.centerX(), row->rect.centerY(), target->rect.centerX(), target->rect.centerY(),
        [](const GridSnapshot& g) { return g.cell(3)->hovering; },
        [&] {
            // Another program moves Beta while the row is held over Space 3.
            wmctrl({"-i", "-r", std::to_string(beta), "-t", "3"});
            EXPECT_TRUE(desktop.waitFor([&] {
                const GridSnapshot now = host->dump();
                return now.spacesListing(beta) == std::vector<std::uint64_t>{4} &&
                       now.cell(3)->hovering;
            })) << "the Grid did not follow the move during the drag";
        });

    ASSERT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(alpha) == 2u; }))
        << "the drop after the update did not move the window";
    EXPECT_TRUE(desktop.waitFor(
        [&] { return host->dump().spacesListing(alpha) == std::vector<std::uint64_t>{3}; }));
    EXPECT_EQ(desktop.windowDesktop(beta), 3u);
    EXPECT_THAT(notificationBodies(), IsEmpty());
}

TEST_F(Grid, AWindowClosedDuringItsDragFailsToMoveAndIsNotified) {
    const GridSnapshot grid = showGrid();
    const auto* row = grid.row(alpha, 1);
    const auto* target = grid.cell(2);
    ASSERT_TRUE(row && target);

    drag(
        row->rect.centerX(), row->rect.centerY(), target->rect.centerX(), target->rect.centerY(),
        [](const GridSnapshot& g) { return g.cell(2)->hovering; },
        [&] {
            // The window goes away mid-drag: its row goes, the drag keeps its payload.
            desktop.closeWindows(alphaWindow);
            EXPECT_TRUE(desktop.waitFor([&] {
                const GridSnapshot now = host->dump();
                return now.spacesListing(alpha).empty() && now.cell(2)->hovering;
            })) << "the Grid did not follow the closed window during the drag";
        });

    std::vector<std::string> bodies;
    EXPECT_TRUE(desktop.waitFor([&] { return !(bodies = notificationBodies()).empty(); }, 20s));
    EXPECT_THAT(bodies, ElementsAre(StartsWith("Grid move failed: ")));
    EXPECT_TRUE(host->dump().spacesListing(alpha).empty());
    EXPECT_THAT(host->dump().spacesListing(beta), ElementsAre(2));
}

// A long first Space pushes the others out of view. During a drag, a
// refresh changes nothing of it, and the wheel over the view scrolls down to
// a cell that was out of view, where the drop lands.
TEST_F(Grid, DuringADragARefreshKeepsItAndTheWheelScrollsToACellOutOfView) {
    desktop.openWindow({.title = "Filler", .wmClass = "Term", .desktop = 0, .count = 30});
    GridSnapshot grid = showGrid();
    const Geometry window = geometry(*grid.window);
    // The first row of Space 1 (which window that is depends on the stacking).
    const GridSnapshot::Row* row = nullptr;
    for (const auto& r : grid.rows)
        if (r.spaceID == 1 && !row)
            row = &r;
    ASSERT_TRUE(row && grid.cell(4))
        << grid.rows.size() << " rows, " << grid.cells.size() << " cells, redraws " << grid.redraws;
    ASSERT_LT(row->rect.y + row->rect.height, window.y + window.height);
    ASSERT_GT(grid.cell(4)->rect.y, window.y + window.height) << "Space 4 is in view already";
    const std::uint32_t dragged = row->windowID;

    // Press on Alpha's row and rest in the middle of the view, clear of its edges.
    const int midX = window.x + window.width / 2, midY = window.y + window.height / 2;
    xdotool(
        {"mousemove", std::to_string(row->rect.centerX()), std::to_string(row->rect.centerY())});
    xdotool({"mousedown", "1"});
    for (int i = 1; i <= 8; ++i)
        xdotool({"mousemove",
                 std::to_string(row->rect.centerX() + (midX - row->rect.centerX()) * i / 8),
                 std::to_string(row->rect.centerY() + (midY - row->rect.centerY()) * i / 8)});
    ASSERT_TRUE(desktop.waitFor([&] { return host->dump().dragging; })) << "no drag started";

    const int redraws = host->dump().redraws;
    host->refresh();
    EXPECT_TRUE(desktop.waitFor([&] { return host->dump().redraws > redraws; }));
    grid = host->dump();
    EXPECT_TRUE(grid.dragging) << "the refresh ended the drag";
    EXPECT_EQ(grid.scrollY, 0);

    // Wheel down until Space 4's cell is in view.
    bool inView = false;
    for (int i = 0; i < 40 && !inView; ++i) {
        xdotool({"click", "5"});
        grid = host->dump();
        const auto* target = grid.cell(4);
        inView = target && target->rect.y > window.y &&
                 target->rect.y + target->rect.height < window.y + window.height;
    }
    EXPECT_GT(grid.scrollY, 0) << "the wheel did not scroll during the drag";
    ASSERT_TRUE(inView) << "Space 4's cell never came into view";
    const auto* target = grid.cell(4);
    xdotool({"mousemove", std::to_string(target->rect.centerX()),
             std::to_string(target->rect.centerY())});
    EXPECT_TRUE(desktop.waitFor([&] { return host->dump().cell(4)->hovering; }));
    xdotool({"mouseup", "1"});

    ASSERT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(dragged) == 3u; }))
        << "the window did not move to the fourth desktop";
    EXPECT_FALSE(host->dump().dragging);
    EXPECT_THAT(notificationBodies(), IsEmpty());
}

} // namespace
} // namespace vantorel::test

namespace vantorel::test {
namespace {

TEST_F(AccessibleGrid, ScreenReadersHearSpacesAsListsAndWindowsAsTheirItems) {
    showGrid();
    const std::string spoken = tree();
    EXPECT_THAT(spoken, ::testing::HasSubstr("text|Find a window|Type to find a window\n"));
    EXPECT_THAT(spoken, ::testing::HasSubstr("push button|Refresh|"));
    // The Grid lists its own window too, front-most first.
    EXPECT_THAT(spoken,
                ::testing::HasSubstr("list|Space 1  id 1, active|2 windows\n"
                                     "                list item|Vantorel \u00B7 Vantorel Grid|\n"
                                     "                list item|Editor \u00B7 Alpha|\n"));
    EXPECT_THAT(spoken, ::testing::HasSubstr("list|Space 2  id 2|1 window\n"
                                             "                list item|Mail \u00B7 Beta|\n"));
    EXPECT_THAT(spoken,
                ::testing::HasSubstr("list|Space 3  id 3|(empty \u2014 drop a window here)\n"));

    // Typed into, the field says how many windows match.
    xdotool({"type", "--delay", "20", "alpha"});
    std::string filtered;
    EXPECT_TRUE(desktop.waitFor(
        [&] {
            filtered = tree();
            return filtered.find("|Find a window|1 window matches\n") != std::string::npos;
        },
        20s))
        << filtered;
}

} // namespace
} // namespace vantorel::test
