// The tray menu of the running application on a test desktop: trayer as the
// tray host (the menu opened by clicking the icon with xdotool, driven with
// the keyboard) or, where the menu's text must be read, a StatusNotifierItem
// host on the private session bus, through which the application exports the
// same menu over com.canonical.dbusmenu as it does to a desktop's panel.

#include "session_bus.h"
#include "test_desktop.h"
#include "yabai_server.h"

#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::HasSubstr;

// One item of the exported menu, in menu order (submenus after their parent).
struct ExportedItem {
    int id = 0;
    std::string label;
    bool separator = false;
    bool enabled = true;
    int toggleState = -1; // -1: no check mark place
};

class TrayMenu : public ::testing::Test {
  protected:
    ~TrayMenu() override { stopApplication(desktop, app); }

    void startTray() {
        desktop.spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                       "--height", "24", "--SetDockType", "true"});
    }

    bool yabaiAnswers() {
        return desktop
                   .runCapture({(desktop.binDir() / "yabai").string(), "-m", "query", "--spaces"},
                               5s)
                   .status == 0;
    }

    // Starts the application and waits until it is fully up (its yabai answers).
    void start() {
        app = desktop.spawn({(desktop.binDir() / "vantorel").string()}, {bus.envEntry()});
        ASSERT_TRUE(desktop.waitFor([&] { return yabaiAnswers(); }, 15s))
            << "yabai did not come up";
        ASSERT_FALSE(desktop.wait(app, 0ms)) << "the application ended";
    }

    // Our windows (class "Vantorel" in WM_CLASS) as xwininfo lists them, with their depth below
    // the root: the tray icon is embedded in the tray's window tree, a menu is a top-level window.
    std::vector<std::pair<std::string, std::size_t>> ourWindows() {
        const RunResult tree = desktop.runCapture({"xwininfo", "-root", "-tree"});
        std::vector<std::pair<std::string, std::size_t>> out;
        std::istringstream lines(tree.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" \"Vantorel\")") == std::string::npos)
                continue;
            const std::size_t indent = line.find_first_not_of(' ');
            out.emplace_back(line.substr(indent, line.find(' ', indent) - indent), indent);
        }
        return out;
    }
    std::optional<std::string> trayIcon() {
        for (const auto& [id, indent] : ourWindows())
            if (indent > 5)
                return id;
        return std::nullopt;
    }
    bool menuShown() {
        const RunResult visible =
            desktop.runCapture({"xdotool", "search", "--onlyvisible", "--class", "^Vantorel$"});
        const auto icon = trayIcon();
        std::istringstream ids(visible.out);
        for (std::string id; ids >> id;)
            if (!icon || std::stoul(id) != std::stoul(*icon, nullptr, 16))
                return true;
        return false;
    }

    void openMenuByClick() {
        std::optional<std::string> icon;
        ASSERT_TRUE(desktop.waitFor([&] { return (icon = trayIcon()).has_value(); }, 10s))
            << "no tray icon";
        ASSERT_EQ(
            desktop
                .runCapture({"xdotool", "mousemove", "--window", *icon, "11", "11", "click", "1"})
                .status,
            0);
        ASSERT_TRUE(desktop.waitFor([&] { return menuShown(); })) << "the menu did not open";
    }

    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "80"};
        argv.insert(argv.end(), names.begin(), names.end());
        ASSERT_EQ(desktop.runCapture(argv).status, 0);
    }

    void focus(std::uint32_t window) {
        ASSERT_EQ(desktop.runCapture({"wmctrl", "-i", "-a", hexWindowID(window)}).status, 0);
        ASSERT_TRUE(desktop.waitFor([&] { return desktop.activeWindow() == window; }));
    }

    // The StatusNotifierItem host: the application must start after it.
    void startStatusNotifierHost() {
        watcherOut = desktop.home() / "watcher.out";
        const std::string command = "exec " +
                                    (desktop.binDir() / "status-notifier-watcher").string() +
                                    " > " + watcherOut.string();
        desktop.spawn({"sh", "-c", command}, {bus.envEntry()});
        ASSERT_TRUE(desktop.waitFor([&] { return readFile(watcherOut).find("ready\n") == 0; }));
    }
    // The bus name of our registered item, once there is one.
    std::optional<std::string> itemService() {
        std::istringstream lines(readFile(watcherOut));
        std::string line, name;
        std::getline(lines, line); // "ready"
        if (lines >> name)
            return name;
        return std::nullopt;
    }
    RunResult gdbusCall(const std::vector<std::string>& methodAndArgs) {
        std::vector<std::string> argv = {"gdbus",         "call",     "--address",
                                         bus.address(),   "--dest",   service,
                                         "--object-path", "/MenuBar", "--method"};
        argv.insert(argv.end(), methodAndArgs.begin(), methodAndArgs.end());
        return desktop.runCapture(argv, 10s);
    }
    // What a panel does before showing the menu, then the menu it shows.
    std::vector<ExportedItem> openExportedMenu() {
        if (service.empty()) {
            std::optional<std::string> s;
            EXPECT_TRUE(desktop.waitFor([&] { return (s = itemService()).has_value(); }, 10s));
            service = s.value_or("");
        }
        gdbusCall({"com.canonical.dbusmenu.AboutToShow", "0"});
        const RunResult layout =
            gdbusCall({"com.canonical.dbusmenu.GetLayout", "0", "--", "-1", "@as []"});
        EXPECT_EQ(layout.status, 0) << layout.err;
        std::vector<ExportedItem> items;
        static const std::regex item(R"(<\((\d+), \{([^}]*)\})");
        static const std::regex label(R"('label': <'((?:[^'\\]|\\.)*)'>)");
        static const std::regex toggle(R"('toggle-state': <(\d+)>)");
        for (auto it = std::sregex_iterator(layout.out.begin(), layout.out.end(), item);
             it != std::sregex_iterator(); ++it) {
            const std::string props = (*it)[2];
            ExportedItem e;
            e.id = std::stoi((*it)[1]);
            std::smatch m;
            if (std::regex_search(props, m, label))
                e.label = m[1];
            if (std::regex_search(props, m, toggle))
                e.toggleState = std::stoi(m[1]);
            e.separator = props.find("'separator'") != std::string::npos;
            e.enabled = props.find("'enabled': <false>") == std::string::npos;
            items.push_back(e);
        }
        return items;
    }
    void clickExported(const std::vector<ExportedItem>& menu, const std::string& label) {
        for (const ExportedItem& e : menu)
            if (e.label == label) {
                const RunResult r = gdbusCall(
                    {"com.canonical.dbusmenu.Event", std::to_string(e.id), "clicked", "<0>", "0"});
                ASSERT_EQ(r.status, 0) << r.err;
                return;
            }
        FAIL() << "no item " << label;
    }

    TestDesktop desktop{DesktopOptions{.desktops = 4}};
    SessionBus bus;
    pid_t app = -1;
    std::filesystem::path watcherOut;
    std::string service;
};

TEST_F(TrayMenu, ASpaceItemAndTheNextSpaceItemMoveTheFocusedWindow) {
    bus.startNotificationServer(desktop);
    startTray();
    const Window mail = desktop.openWindow({.title = "Mail"});
    const Window notes = desktop.openWindow({.title = "Notes", .focus = true});
    start();

    // Send focused window to… > Display 1 > Space 3: the arrows skip the disabled lines.
    openMenuByClick();
    keys({"Down", "Right", "Down", "Down", "Return"});
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(notes.id()) == 2u; }))
        << "Notes is on " << desktop.windowDesktop(notes.id()).value_or(99);
    ASSERT_TRUE(desktop.waitFor([&] { return !menuShown(); }));

    // Ctrl+N while the menu is open: the next Space after the active one.
    focus(mail.id());
    openMenuByClick();
    keys({"ctrl+n"});
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(mail.id()) == 1u; }))
        << "Mail is on " << desktop.windowDesktop(mail.id()).value_or(99);
    EXPECT_TRUE(desktop.waitFor([&] { return !menuShown(); }));
    EXPECT_EQ(desktop.windowDesktop(notes.id()), 2u);
}

TEST_F(TrayMenu, QuitEndsTheApplicationAtOnceAndLeavesYabaiRunning) {
    bus.startNotificationServer(desktop);
    startTray();
    start();
    const auto yabai = yabaiServerPid(desktop);
    ASSERT_TRUE(yabai);
    openMenuByClick();
    keys({"ctrl+q"});
    const auto status = desktop.wait(app, 5s);
    ASSERT_TRUE(status) << "still running";
    app = -1;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(yabaiServerPid(desktop), yabai);
    EXPECT_TRUE(yabaiAnswers());
}

TEST_F(TrayMenu, ShowGridOpensTheGridWindowCentred) {
    bus.startNotificationServer(desktop);
    startTray();
    start();
    openMenuByClick();
    keys({"ctrl+g"});
    std::uint32_t grid = 0;
    ASSERT_TRUE(desktop.waitFor([&] {
        for (std::uint32_t w : desktop.clientList())
            if (desktop.windowName(w) == "Vantorel Grid")
                grid = w;
        return grid != 0;
    }));
    // The client's own geometry, read back from the X server: 700 x 500, centred
    // on the 1280 x 800 screen give or take the window manager's frame.
    int x = -1, y = -1, width = -1, height = -1;
    ASSERT_TRUE(desktop.waitFor([&] {
        const RunResult r = desktop.runCapture({"xwininfo", "-id", std::to_string(grid)});
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            auto value = [&](const char* key, int& field) {
                if (const auto at = line.find(key); at != std::string::npos)
                    field = std::stoi(line.substr(at + std::string(key).size()));
            };
            value("Absolute upper-left X:", x);
            value("Absolute upper-left Y:", y);
            value("Width:", width);
            value("Height:", height);
        }
        return width == 700 && height == 500;
    })) << width
        << "x" << height;
    EXPECT_NEAR(x + width / 2, 640, 12);
    EXPECT_NEAR(y + height / 2, 400, 30);
}

// Each click on the icon opens the menu, also right after Escape closed it
// (a quick click then reaches the toolkit as a double click), with either button.
TEST_F(TrayMenu, EveryClickOnTheIconOpensTheMenuAfterEscapeClosedIt) {
    bus.startNotificationServer(desktop);
    startTray();
    start();
    std::optional<std::string> icon;
    ASSERT_TRUE(desktop.waitFor([&] { return (icon = trayIcon()).has_value(); }, 10s));
    for (const char* button : {"1", "3"}) {
        int opened = 0;
        for (int click = 0; click < 20; ++click) {
            ASSERT_EQ(desktop
                          .runCapture({"xdotool", "mousemove", "--window", *icon, "11", "11",
                                       "click", button})
                          .status,
                      0);
            if (desktop.waitFor([&] { return menuShown(); }, 2s))
                ++opened;
            keys({"Escape"});
            ASSERT_TRUE(desktop.waitFor([&] { return !menuShown(); }))
                << "button " << button << ", click " << click;
        }
        EXPECT_EQ(opened, 20) << "button " << button;
    }
}

// "Show Grid" while the Grid stands on another desktop: the window manager
// reports it on the current desktop, and active.
TEST_F(TrayMenu, ShowGridBringsTheGridFromAnotherDesktopAndFocusesIt) {
    bus.startNotificationServer(desktop);
    startTray();
    start();
    const auto gridWindow = [&]() -> std::optional<std::uint32_t> {
        for (std::uint32_t w : desktop.clientList())
            if (desktop.windowName(w) == "Vantorel Grid")
                return w;
        return std::nullopt;
    };
    openMenuByClick();
    keys({"ctrl+g"});
    std::optional<std::uint32_t> grid;
    ASSERT_TRUE(desktop.waitFor([&] { return (grid = gridWindow()).has_value(); }));
    ASSERT_TRUE(desktop.waitFor(
        [&] { return desktop.windowDesktop(*grid) == 0u && desktop.activeWindow() == *grid; }));

    // The user goes to desktop 3; the Grid stays behind on desktop 1.
    ASSERT_EQ(desktop.runCapture({"wmctrl", "-s", "2"}).status, 0);
    ASSERT_TRUE(desktop.waitFor(
        [&] { return desktop.currentDesktop() == 2u && desktop.activeWindow() != *grid; }));
    ASSERT_EQ(desktop.windowDesktop(*grid), 0u);

    openMenuByClick();
    keys({"ctrl+g"});
    EXPECT_TRUE(desktop.waitFor([&] {
        return desktop.windowDesktop(*grid) == 2u && desktop.activeWindow() == *grid;
    })) << "the Grid is on desktop "
        << desktop.windowDesktop(*grid).value_or(99) << ", the active window is "
        << desktop.activeWindow().value_or(0);
    EXPECT_EQ(desktop.currentDesktop(), 2u);
    EXPECT_EQ(gridWindow(), grid);
}

TEST_F(TrayMenu, ATrayThatStartsLaterGetsTheIcon) {
    start();
    EXPECT_FALSE(trayIcon());
    startTray();
    EXPECT_TRUE(desktop.waitFor([&] { return trayIcon().has_value(); }, 10s))
        << "no icon in the tray";
    openMenuByClick();
}

TEST_F(TrayMenu, WithoutNotificationsTheMenuStartsWithTheWarningAndTheLastError) {
    startStatusNotifierHost();
    start();
    // Nothing has the focus: the next-Space action fails.
    clickExported(openExportedMenu(), "Send focused window to next space");
    std::vector<ExportedItem> menu;
    ASSERT_TRUE(desktop.waitFor([&] {
        menu = openExportedMenu();
        return menu.size() > 2 && menu[1].label.rfind("Last error: ", 0) == 0;
    })) << "no last-error line";
    EXPECT_EQ(menu[0].label, "Notifications are off: errors cannot reach you. Turn on…");
    EXPECT_TRUE(menu[0].enabled);
    EXPECT_EQ(menu[1].label, "Last error: Move failed: noFrontmostApp");
    EXPECT_FALSE(menu[1].enabled);
    EXPECT_TRUE(menu[2].separator);
    EXPECT_EQ(menu[3].label, "Vantorel " VANTOREL_VERSION);
}

TEST_F(TrayMenu, LaunchAtLoginWritesTheEntryAndTheMarkFollows) {
    bus.startNotificationServer(desktop);
    startStatusNotifierHost();
    start();
    const auto entry = desktop.home() / ".config" / "autostart" / "com.quillon.vantorel.desktop";
    const auto launchAtLogin = [&](const std::vector<ExportedItem>& menu) {
        for (const ExportedItem& e : menu)
            if (e.label == "Launch at Login")
                return e.toggleState;
        return -2;
    };
    auto menu = openExportedMenu();
    EXPECT_EQ(menu.front().label, "Vantorel " VANTOREL_VERSION);
    EXPECT_EQ(launchAtLogin(menu), 0);

    clickExported(menu, "Launch at Login");
    ASSERT_TRUE(desktop.waitFor([&] { return std::filesystem::exists(entry); }));
    EXPECT_THAT(readFile(entry), HasSubstr("Exec=\"" + (desktop.binDir() / "vantorel").string()));
    menu = openExportedMenu();
    EXPECT_EQ(launchAtLogin(menu), 1);

    clickExported(menu, "Launch at Login");
    ASSERT_TRUE(desktop.waitFor([&] { return !std::filesystem::exists(entry); }));
    EXPECT_EQ(launchAtLogin(openExportedMenu()), 0);
}

} // namespace
} // namespace vantorel::test
