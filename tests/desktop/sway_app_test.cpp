// The application on a real headless sway with no X server: the digit
// shortcuts and the picker key as sway bindings, the picker and the Grid
// placed through sway, a pick and a Grid drag with a virtual pointer, the
// title-bar click, the tray item and its menu for a watcher, failures as
// notifications and a second start. Ground truth is sway's tree. What both
// platforms do is tested from one table in both_app_test.cpp.

#include "atspi_controls.h"
#include "session_bus.h"
#include "sway_desktop.h"
#include "yabai/socket_path.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace vantorel::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kBin = VANTOREL_BIN_DIR;

// One of the application's windows as sway lists it.
// A control as assistive technology sees it, placed within its window.
using Control = AccessibleControl;

struct OwnWindow {
    uint32_t id = 0;
    std::string type; // "floating_con" when floating
    bool focused = false;
    double x = 0, y = 0, width = 0, height = 0; // the whole frame, title bar included
    double contentWidth = 0, contentHeight = 0; // the window within its borders
};

std::vector<std::string> bodies(const std::vector<NotifyCall>& calls) {
    std::vector<std::string> out;
    for (const NotifyCall& call : calls)
        out.push_back(call.summary + ": " + call.body);
    return out;
}

struct SwayApp : ::testing::Test {
    void SetUp() override {
        if (auto why = SwayDesktop::unavailable())
            GTEST_SKIP() << "sway tests skipped: " << *why;
        desktop.emplace(SwayDesktopOptions{
            .workspaces = 4, .extraConfig = extraConfig, .configFiles = configFiles});
        // A keyboard that stays, as a real seat has: each wtype run alone would add one and
        // take it away again, and a client binds its keyboard anew each time, too late for the
        // first press.
        desktop->spawn({"wtype", "-s", "3600000"});
        bus.emplace();
        bus->startNotificationServer(desktop->env());
        bus->startMonitor();
        watcherOut = desktop->home() / "watcher.out";
        desktop->spawn({"sh", "-c", "exec \"$0\" > \"$1\"", kBin + "/status-notifier-watcher",
                        watcherOut.string()},
                       {bus->envEntry()});
        ASSERT_TRUE(desktop->waitFor([&] { return readFile(watcherOut).starts_with("ready\n"); }));
    }

    void TearDown() override {
        if (!desktop)
            return;
        if (app > 0)
            desktop->stop(app);
        if (atspi > 0) {
            const std::vector<pid_t> a11yBus = childrenOf(atspi);
            desktop->stop(atspi);
            for (pid_t pid : a11yBus)
                stopForeignProcess(pid);
        }
        // The application leaves its yabai running by design; it was ours all the same.
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(desktop->runtimeDir() / "vantorel", ec))
            if (entry.path().extension() == ".socket")
                if (const auto pid = yabai_server::serverPID(entry.path().string()))
                    stopForeignProcess(*pid);
    }

    std::string appLog() const { return (desktop->home() / "app.log").string(); }

    bool yabaiAnswers() {
        return desktop->runCapture({kBin + "/yabai", "-m", "query", "--spaces"}, 5s).status == 0;
    }

    // Starts `vantorel` and waits until the yabai it supervises answers: by then every
    // binding is made and reported.
    void start(const std::vector<std::string>& extraEnv = {}) {
        std::vector<std::string> env{bus->envEntry()};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        app = desktop->spawn({"sh", "-c", "exec \"$0\" 2>>\"$1\"", kBin + "/vantorel", appLog()},
                             env);
        ASSERT_TRUE(desktop->waitFor([&] { return yabaiAnswers(); }, 15s))
            << "no yabai server came up: " << readFile(appLog());
        ASSERT_FALSE(desktop->wait(app, 0ms)) << "the application ended: " << readFile(appLog());
    }

    // Holds ctrl+alt+super (as sway's virtual keyboard) and types `key` ("2", "-k space").
    void press(const std::vector<std::string>& key) {
        std::vector<std::string> argv{"wtype", "-M", "ctrl", "-M", "alt", "-M", "logo"};
        argv.insert(argv.end(), key.begin(), key.end());
        argv.insert(argv.end(), {"-m", "logo", "-m", "alt", "-m", "ctrl"});
        ASSERT_EQ(desktop->runCapture(argv).status, 0);
    }

    std::vector<std::string> notifications(std::size_t count,
                                           std::chrono::milliseconds bound = 5s) {
        std::vector<std::string> seen;
        desktop->waitFor([&] { return (seen = bodies(bus->notifyCalls())).size() >= count; },
                         bound);
        return seen;
    }

    // The application's window titled exactly `title`, when sway lists one.
    std::optional<OwnWindow> ownWindow(const std::string& title) {
        std::optional<OwnWindow> found;
        std::vector<nlohmann::json> stack{desktop->tree()};
        while (!stack.empty()) {
            const nlohmann::json node = std::move(stack.back());
            stack.pop_back();
            if (node.value("pid", -1) == app && node.value("name", "") == title) {
                const auto& rect = node["rect"];
                const auto& content = node["window_rect"];
                const double deco = node["deco_rect"].value("height", 0.0);
                found = OwnWindow{node["id"].get<uint32_t>(),       node["type"].get<std::string>(),
                                  node.value("focused", false),     rect.value("x", 0.0),
                                  rect.value("y", 0.0) - deco,      rect.value("width", 0.0),
                                  rect.value("height", 0.0) + deco, content.value("width", 0.0),
                                  content.value("height", 0.0)};
            }
            for (const char* key : {"nodes", "floating_nodes"})
                for (const auto& child : node.value(key, nlohmann::json::array()))
                    stack.push_back(child);
        }
        return found;
    }

    // The accessibility bus, for finding the picker's buttons; before start().
    void startAccessibility() {
        atspi = desktop->spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                               {bus->envEntry()});
        ASSERT_TRUE(desktop->waitFor([&] { return bus->nameHasOwner("org.a11y.Bus"); }, 10s));
    }

    // The application's button whose accessible name starts with `prefix`, once shown;
    // placed within its window, as a Wayland client knows no more.
    std::optional<Control> button(const std::string& prefix) {
        return control("push button", prefix);
    }

    // Every control the application shows now (a shown one has a width), as assistive
    // technology sees it.
    std::vector<Control> controls() {
        const RunResult r =
            desktop->runCapture(atspiControlsCommand("Vantorel", true), 10s, {bus->envEntry()});
        std::vector<Control> shown;
        for (Control& c : accessibleControls(r.out))
            if (c.width > 0)
                shown.push_back(std::move(c));
        return shown;
    }

    std::optional<Control> control(const std::string& role, const std::string& prefix) {
        std::optional<Control> found;
        desktop->waitFor(
            [&] {
                for (Control& c : controls())
                    if (c.role == role && c.name.starts_with(prefix))
                        found = std::move(c);
                return found.has_value();
            },
            10s);
        return found;
    }

    // Gives the seat a pointer, so that windows, not only sway, get its clicks; before start().
    void addPointer() {
        ASSERT_EQ(::mkfifo(pointerIn().c_str(), 0600), 0);
        desktop->spawn({"sh", "-c", "exec /usr/bin/python3 \"$0\" \"$1\" > \"$2\"",
                        std::string(VANTOREL_SOURCE_DIR) + "/tests/support/virtual_pointer.py",
                        pointerIn().string(), pointerOut().string()});
        ASSERT_TRUE(desktop->waitFor([&] { return readFile(pointerOut()) == "ready\n"; }))
            << "no virtual pointer";
    }
    std::filesystem::path pointerIn() const { return desktop->home() / "pointer.in"; }
    std::filesystem::path pointerOut() const { return desktop->home() / "pointer.out"; }

    // Moves or clicks with that pointer ("move X Y", "press", "release"); returns once sway
    // has it.
    void pointer(const std::string& command) {
        std::string line = command;
        if (command.starts_with("move")) {
            const auto rect = desktop->outputs()[0]["rect"];
            line += " " + std::to_string(rect["width"].get<int>()) + " " +
                    std::to_string(rect["height"].get<int>());
        }
        const std::size_t before = readFile(pointerOut()).size();
        std::ofstream(pointerIn()) << line << "\n";
        ASSERT_TRUE(desktop->waitFor([&] { return readFile(pointerOut()).size() > before; }))
            << "the virtual pointer did not " << command;
    }

    // A plain click at (x, y) of the layout, with sway's seat pointer.
    void click(int x, int y) {
        desktop->command("seat seat0 cursor set " + std::to_string(x) + " " + std::to_string(y));
        std::this_thread::sleep_for(200ms);
        desktop->command("seat seat0 cursor press button1");
        std::this_thread::sleep_for(100ms);
        desktop->command("seat seat0 cursor release button1");
    }

    // A click with shift and super held, on the title bar of window `id` (its tab where it has
    // one).
    void shiftSuperClickOnTitleBar(uint32_t id) {
        const nlohmann::json node = desktop->node(id);
        const auto& deco = node["deco_rect"];
        // A tab's title bar is placed within its parent; any other's on the layout.
        const bool floating = node["type"] == "floating_con";
        const int x = floating ? deco["x"].get<int>() + 20
                               : node["rect"]["x"].get<int>() + deco["x"].get<int>() + 20;
        const int y = floating ? deco["y"].get<int>() + deco["height"].get<int>() / 2
                               : node["rect"]["y"].get<int>() - deco["height"].get<int>() / 2;
        desktop->command("seat seat0 cursor set " + std::to_string(x) + " " + std::to_string(y));
        const pid_t held = desktop->spawn(
            {"wtype", "-M", "shift", "-M", "logo", "-s", "1500", "-m", "logo", "-m", "shift"});
        std::this_thread::sleep_for(500ms);
        desktop->command("seat seat0 cursor press button1");
        desktop->command("seat seat0 cursor release button1");
        desktop->wait(held, 5s);
    }

    // The bus name the tray item registered with the watcher.
    std::string trayService() {
        std::string service;
        desktop->waitFor(
            [&] {
                std::istringstream lines(readFile(watcherOut));
                std::string line;
                std::getline(lines, line); // "ready"
                return static_cast<bool>(lines >> service);
            },
            10s);
        return service;
    }

    // A method of the tray item's menu, through gdbus.
    RunResult menuCall(const std::string& service, const std::vector<std::string>& methodAndArgs) {
        std::vector<std::string> argv = {"gdbus",         "call",     "--address",
                                         bus->address(),  "--dest",   service,
                                         "--object-path", "/MenuBar", "--method"};
        argv.insert(argv.end(), methodAndArgs.begin(), methodAndArgs.end());
        return desktop->runCapture(argv, 10s);
    }

    std::string focusedWorkspace() {
        for (const auto& ws : desktop->workspaces())
            if (ws.value("focused", false))
                return ws["name"].get<std::string>();
        return {};
    }

    std::vector<std::string> extraConfig;
    std::vector<std::pair<std::string, std::string>> configFiles;
    std::optional<SwayDesktop> desktop;
    std::optional<SessionBus> bus;
    std::filesystem::path watcherOut;
    pid_t app = -1;
    pid_t atspi = -1;
};

// The digits moving the focused window, and a failure as a notification, are tested on both
// platforms in both_app_test.cpp. On sway they are bindings, which the application must take
// away again: after it quits the keys reach the focused window.
TEST_F(SwayApp, QuittingTakesTheBindingsAway) {
    start();
    ASSERT_EQ(::kill(app, SIGTERM), 0);
    const auto status = desktop->wait(app, 5s);
    app = -1;
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const pid_t events =
        desktop->spawn({"sh", "-c", "exec swaymsg -t subscribe '[\"binding\"]' > \"$0\"",
                        (desktop->home() / "bindings.out").string()});
    std::this_thread::sleep_for(300ms);
    press({"3"});
    EXPECT_FALSE(desktop->wait(events, 500ms))
        << "sway still ran a binding: " << readFile(desktop->home() / "bindings.out");
    desktop->stop(events);
    // The title-bar click's binding too: a super+shift click on a title bar marks nothing.
    const SwayWindow& window = desktop->initialWindows()[0];
    shiftSuperClickOnTitleBar(window.id);
    EXPECT_TRUE(desktop->node(window.id)["marks"].empty()) << desktop->node(window.id).dump();
}

// A reload drops sway's run-time bindings: they are made again.
TEST_F(SwayApp, ASwayReloadBindsTheShortcutsAgain) {
    start();
    desktop->command("reload");
    ASSERT_TRUE(desktop->waitFor(
        [&] { return readFile(appLog()).find("shortcuts bound again") != std::string::npos; }, 10s))
        << readFile(appLog());
    const SwayWindow& window = desktop->initialWindows()[0];
    press({"3"});
    EXPECT_TRUE(desktop->waitFor([&] { return desktop->workspaceOf(window.id) == "3"; }))
        << "on " << desktop->workspaceOf(window.id);
    desktop->command("workspace 3");
    shiftSuperClickOnTitleBar(window.id);
    EXPECT_TRUE(desktop->waitFor([&] { return ownWindow("Vantorel").has_value(); }))
        << "the title-bar click is bound again";
}

struct SwayAppTaken : SwayApp {
    SwayAppTaken() { extraConfig = {"set $hyper Ctrl+Mod1+Mod4", "bindsym $hyper+5 nop user"}; }
};

// A binding in a file the configuration includes (relative to it) is the user's: never
// replaced, and still there after the application quits. (sway, running as another user,
// may not list the fixture's folder, so no wildcard here.)
struct SwayAppIncluded : SwayApp {
    SwayAppIncluded() {
        extraConfig = {"include user-keys.conf"};
        configFiles = {{"user-keys.conf", "bindsym Ctrl+Mod1+Mod4+8 nop user-included\n"}};
    }
};

TEST_F(SwayAppIncluded, ACombinationAnIncludedFileBindsStaysTheUsers) {
    start();
    EXPECT_THAT(notifications(1), ElementsAre("Vantorel: These shortcuts are taken by another "
                                              "app and will not work: ⌃⌥⌘ 8"));
    ASSERT_EQ(::kill(app, SIGTERM), 0);
    ASSERT_TRUE(desktop->wait(app, 5s));
    app = -1;
    const pid_t events =
        desktop->spawn({"sh", "-c", "exec swaymsg -t subscribe '[\"binding\"]' > \"$0\"",
                        (desktop->home() / "bindings.out").string()});
    std::this_thread::sleep_for(300ms);
    press({"8"});
    EXPECT_TRUE(desktop->wait(events, 5s));
    EXPECT_THAT(readFile(desktop->home() / "bindings.out"), HasSubstr("\"nop user-included\""));
}

TEST_F(SwayAppTaken, ACombinationSwaysConfigBindsIsReportedAndKeptForTheUser) {
    start();
    EXPECT_THAT(notifications(1), ElementsAre("Vantorel: These shortcuts are taken by another "
                                              "app and will not work: ⌃⌥⌘ 5"));
    // The user's binding is still sway's.
    const pid_t events =
        desktop->spawn({"sh", "-c", "exec swaymsg -t subscribe '[\"binding\"]' > \"$0\"",
                        (desktop->home() / "bindings.out").string()});
    std::this_thread::sleep_for(300ms);
    press({"5"});
    EXPECT_TRUE(desktop->wait(events, 5s));
    EXPECT_THAT(readFile(desktop->home() / "bindings.out"), HasSubstr("\"nop user\""));
}

TEST_F(SwayApp, ThePickerKeyOpensAFloatingPickerUnderThePointerAndEscapeClosesIt) {
    start();
    desktop->command("seat seat0 cursor set 500 300");
    press({"-k", "space"});
    std::optional<OwnWindow> picker;
    ASSERT_TRUE(desktop->waitFor([&] {
        picker = ownWindow("Vantorel");
        return picker && picker->type == "floating_con" &&
               std::abs(picker->y - 310) <= 1; // placed, not only mapped
    })) << (picker ? "the picker is at y=" + std::to_string(picker->y) : "no picker");
    EXPECT_NEAR(picker->x + picker->width / 2, 500, 1) << "centred on the pointer";
    EXPECT_TRUE(desktop->waitFor([&] { return ownWindow("Vantorel")->focused; }))
        << "the picker has the keyboard";

    ASSERT_EQ(desktop->runCapture({"wtype", "-k", "Escape"}).status, 0);
    EXPECT_TRUE(desktop->waitFor([&] { return !ownWindow("Vantorel"); }));
}

TEST_F(SwayApp, ClickingASpaceInThePickerMovesTheFocusedWindowThere) {
    startAccessibility();
    addPointer();
    const SwayWindow mail = desktop->openWindow("Mail");
    start({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
    desktop->command("seat seat0 cursor set 500 300");
    press({"-k", "space"});
    std::optional<OwnWindow> picker;
    ASSERT_TRUE(desktop->waitFor([&] {
        picker = ownWindow("Vantorel");
        return picker && picker->type == "floating_con" && std::abs(picker->y - 310) <= 1;
    }));

    // Workspace 1 holds the fixture's window and Mail.
    const auto first = button("Space 1,");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "Space 1, 2 windows");
    const auto third = button("Space 3,");
    ASSERT_TRUE(third);
    const nlohmann::json node = desktop->node(picker->id);
    const int contentX = node["rect"]["x"].get<int>() + node["window_rect"]["x"].get<int>();
    const int contentY = node["rect"]["y"].get<int>() + node["window_rect"]["y"].get<int>();
    click(contentX + third->x + third->width / 2, contentY + third->y + third->height / 2);

    EXPECT_TRUE(desktop->waitFor([&] { return desktop->workspaceOf(mail.id) == "3"; }))
        << "Mail is on " << desktop->workspaceOf(mail.id);
    EXPECT_TRUE(desktop->waitFor([&] { return !ownWindow("Vantorel"); }, 1s));
    EXPECT_EQ(desktop->workspaceOf(desktop->initialWindows()[0].id), "1");
    EXPECT_EQ(focusedWorkspace(), "1");
    EXPECT_THAT(notifications(0, 0ms), IsEmpty());
}

TEST_F(SwayApp, AShiftSuperClickOnATitleBarOpensThePickerForThatWindow) {
    // Two windows side by side; the click goes to the one without the focus.
    const SwayWindow left = desktop->initialWindows()[0];
    const SwayWindow right = desktop->openWindow("Right");
    start();
    const nlohmann::json node = desktop->node(left.id);
    const int x = node["rect"]["x"].get<int>() + 100;
    const int y = node["rect"]["y"].get<int>() - node["deco_rect"]["height"].get<int>() / 2;
    desktop->command("seat seat0 cursor set " + std::to_string(x) + " " + std::to_string(y));
    // wtype holds shift and super while sway clicks.
    const pid_t held = desktop->spawn(
        {"wtype", "-M", "shift", "-M", "logo", "-s", "1500", "-m", "logo", "-m", "shift"});
    std::this_thread::sleep_for(500ms);
    desktop->command("seat seat0 cursor press button1");
    desktop->command("seat seat0 cursor release button1");
    desktop->wait(held, 5s);

    std::optional<OwnWindow> picker;
    EXPECT_TRUE(desktop->waitFor([&] {
        picker = ownWindow("Vantorel");
        return picker && picker->type == "floating_con";
    }));
    EXPECT_THAT(readFile(appLog()), HasSubstr("wid=" + std::to_string(left.id)));
    EXPECT_TRUE(desktop->node(left.id)["marks"].empty()) << "the mark is taken away";
    EXPECT_EQ(desktop->workspaceOf(right.id), "1");
}

// The click names its window however it lies: a background tab of a tabbed container (its
// title bar is not the visible tab's), a floating window.
TEST_F(SwayApp, AShiftSuperClickIsForTheWindowWhoseTitleBarItIs) {
    const SwayWindow background = desktop->initialWindows()[0];
    desktop->command("[con_id=" + std::to_string(background.id) + "] focus; layout tabbed");
    const SwayWindow visible = desktop->openWindow("Visible tab");
    const SwayWindow floating = desktop->openWindow("Floating");
    desktop->command("[con_id=" + std::to_string(floating.id) +
                     "] floating enable, resize set 400 300, move absolute position 500 300");
    start();
    for (const SwayWindow& clicked : {background, floating}) {
        SCOPED_TRACE(clicked.title);
        shiftSuperClickOnTitleBar(clicked.id);
        EXPECT_TRUE(desktop->waitFor([&] {
            return readFile(appLog()).find("click wid=" + std::to_string(clicked.id)) !=
                   std::string::npos;
        })) << readFile(appLog());
        ASSERT_TRUE(desktop->waitFor([&] { return ownWindow("Vantorel").has_value(); }));
        EXPECT_TRUE(desktop->node(clicked.id)["marks"].empty());
        desktop->runCapture({"wtype", "-k", "Escape"});
        ASSERT_TRUE(desktop->waitFor([&] { return !ownWindow("Vantorel"); }));
    }
    EXPECT_EQ(readFile(appLog()).find("click wid=" + std::to_string(visible.id)),
              std::string::npos);
}

// A second start showing the running one's Grid is tested on both platforms in
// both_app_test.cpp; on sway the Grid must also float, centred, at its own size, each time it
// is shown (the window, not its container with the borders, is 700 by 500).
TEST_F(SwayApp, TheGridASecondStartShowsFloatsCentred) {
    start();
    for (int show = 1; show <= 3; ++show) {
        SCOPED_TRACE("show " + std::to_string(show));
        ASSERT_EQ(desktop->runCapture({kBin + "/vantorel"}, 10s, {bus->envEntry()}).status, 0);
        std::optional<OwnWindow> grid;
        ASSERT_TRUE(desktop->waitFor([&] {
            grid = ownWindow("Vantorel Grid");
            return grid && grid->type == "floating_con" && grid->contentWidth == 700 &&
                   grid->contentHeight == 500;
        })) << (grid ? grid->type + " " + std::to_string(grid->contentWidth) + "x" +
                           std::to_string(grid->contentHeight)
                     : "no Grid");
        const auto output = desktop->outputs()[0]["rect"];
        EXPECT_NEAR(grid->x + grid->width / 2, output["width"].get<double>() / 2, 1);
        EXPECT_NEAR(grid->y + grid->height / 2, output["height"].get<double>() / 2, 1);
        // Closed: hidden, and shown again by the next start.
        desktop->command("[con_id=" + std::to_string(grid->id) + "] kill");
        ASSERT_TRUE(desktop->waitFor([&] { return !ownWindow("Vantorel Grid"); }));
    }
}

// One sway session is one application, however the environment spells its display or its
// socket: a second start so spelled finds the running one, and no second yabai comes up.
TEST_F(SwayApp, OneSessionIsOneApplicationHoweverItsSocketsAreSpelled) {
    start();
    const std::filesystem::path link = desktop->home() / "sway-ipc.link.sock";
    std::filesystem::create_symlink(desktop->swaySocket(), link);
    const auto yabaiSockets = [&] {
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(desktop->runtimeDir() / "vantorel"))
            if (entry.path().extension() == ".socket")
                names.push_back(entry.path().filename().string());
        return names;
    };
    const std::vector<std::string> before = yabaiSockets();
    ASSERT_EQ(before.size(), 1u);
    struct Case {
        const char* what;
        std::string env;
    } cases[] = {
        {"WAYLAND_DISPLAY as a path",
         "WAYLAND_DISPLAY=" + (desktop->runtimeDir() / desktop->waylandDisplay()).string()},
        {"SWAYSOCK through a symbolic link", "SWAYSOCK=" + link.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult second =
            desktop->runCapture({kBin + "/vantorel"}, 10s, {bus->envEntry(), c.env});
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_THAT(second.err, HasSubstr("Vantorel is already running on sway session "));
        EXPECT_EQ(yabaiSockets(), before);
    }
    EXPECT_FALSE(desktop->wait(app, 0ms)) << "the first application ended";
}

TEST_F(SwayApp, DraggingARowOfTheGridOntoAnotherWorkspacesCellMovesTheWindowThere) {
    startAccessibility();
    addPointer();
    const SwayWindow mail = desktop->openWindow("Mail");
    start({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
    ASSERT_EQ(desktop->runCapture({kBin + "/vantorel"}, 10s, {bus->envEntry()}).status, 0);
    std::optional<OwnWindow> grid;
    ASSERT_TRUE(desktop->waitFor([&] {
        grid = ownWindow("Vantorel Grid");
        return grid && grid->contentWidth == 700;
    }));

    // The rows are the Grid's windows as "app · title", the cells its workspaces.
    const auto row = control("list item", "foot · Mail");
    const auto target = control("list", "Space 3 ");
    ASSERT_TRUE(row && target);
    const nlohmann::json node = desktop->node(grid->id);
    const int contentX = node["rect"]["x"].get<int>() + node["window_rect"]["x"].get<int>();
    const int contentY = node["rect"]["y"].get<int>() + node["window_rect"]["y"].get<int>();
    const int fromX = contentX + row->x + row->width / 2,
              fromY = contentY + row->y + row->height / 2;
    const int toX = contentX + target->x + target->width / 2,
              toY = contentY + target->y + target->height / 2;
    const auto at = [](int x, int y) {
        return "move " + std::to_string(x) + " " + std::to_string(y);
    };
    pointer(at(fromX, fromY));
    pointer("press");
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        std::this_thread::sleep_for(30ms);
        pointer(at(fromX + (toX - fromX) * i / kSteps, fromY + (toY - fromY) * i / kSteps));
    }
    std::this_thread::sleep_for(200ms);
    pointer("release");

    EXPECT_TRUE(desktop->waitFor([&] { return desktop->workspaceOf(mail.id) == "3"; }))
        << "Mail is on " << desktop->workspaceOf(mail.id);
    EXPECT_TRUE(desktop->waitFor([&] {
        const auto moved = control("list item", "foot · Mail");
        const auto cell = control("list", "Space 3 ");
        return moved && cell && moved->y >= cell->y && moved->y < cell->y + cell->height;
    })) << "the row did not move to the third workspace's cell";
    EXPECT_EQ(desktop->workspaceOf(desktop->initialWindows()[0].id), "1");
    EXPECT_EQ(focusedWorkspace(), "1");
    EXPECT_THAT(notifications(0, 0ms), IsEmpty());
}

// Typed letters narrow the Grid's rows; an arrow and a digit send the selected window.
TEST_F(SwayApp, TypedLettersNarrowTheGridAndADigitSendsTheSelectedWindow) {
    startAccessibility();
    const SwayWindow mail = desktop->openWindow("Mail");
    const SwayWindow notes = desktop->openWindow("Notes");
    start({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
    ASSERT_EQ(desktop->runCapture({kBin + "/vantorel"}, 10s, {bus->envEntry()}).status, 0);
    ASSERT_TRUE(desktop->waitFor([&] {
        const auto grid = ownWindow("Vantorel Grid");
        return grid && grid->focused;
    }));
    ASSERT_TRUE(control("list item", "foot · Notes")) << "the Grid shows no rows";

    ASSERT_EQ(desktop->runCapture({"wtype", "-d", "20", "MAIL"}).status, 0);
    std::vector<std::string> rows;
    EXPECT_TRUE(desktop->waitFor([&] {
        rows.clear();
        for (const Control& c : controls())
            if (c.role == "list item")
                rows.push_back(c.name);
        return rows == std::vector<std::string>{"foot · Mail"};
    })) << ::testing::PrintToString(rows);
    const auto cell = control("list", "Space 1 ");
    ASSERT_TRUE(cell);
    EXPECT_THAT(cell->name, ::testing::HasSubstr(" 1 of "));

    ASSERT_EQ(desktop->runCapture({"wtype", "-k", "Down", "3"}).status, 0);
    EXPECT_TRUE(desktop->waitFor([&] { return desktop->workspaceOf(mail.id) == "3"; }))
        << "Mail is on " << desktop->workspaceOf(mail.id);
    EXPECT_EQ(desktop->workspaceOf(notes.id), "1");
    EXPECT_THAT(notifications(0, 0ms), IsEmpty());
}

TEST_F(SwayApp, TheTrayItemShowsToTheWatcherWithItsMenu) {
    start();
    const std::string service = trayService();
    ASSERT_FALSE(service.empty()) << "no item registered";
    menuCall(service, {"com.canonical.dbusmenu.AboutToShow", "0"});
    const RunResult layout =
        menuCall(service, {"com.canonical.dbusmenu.GetLayout", "0", "--", "-1", "@as []"});
    ASSERT_EQ(layout.status, 0) << layout.err;
    for (const char* row : {"Send focused window to next space", "Show Grid…", "Quit Vantorel"})
        EXPECT_THAT(layout.out, HasSubstr(row));

    // A click on a row, as the bar sends it, runs its action.
    std::smatch showGrid;
    ASSERT_TRUE(std::regex_search(layout.out, showGrid,
                                  std::regex(R"(\((\d+), \{[^{}]*'label': <'Show Grid…'>)")))
        << layout.out;
    const RunResult clicked = menuCall(
        service, {"com.canonical.dbusmenu.Event", showGrid[1].str(), "'clicked'", "<0>", "0"});
    ASSERT_EQ(clicked.status, 0) << clicked.err;
    EXPECT_TRUE(desktop->waitFor([&] { return ownWindow("Vantorel Grid").has_value(); }))
        << "no Grid";
}

TEST_F(SwayApp, WhenSwayEndsTheApplicationEndsToo) {
    start();
    ASSERT_EQ(::kill(desktop->swayPid(), SIGTERM), 0);
    const auto status = desktop->wait(app, 10s);
    ASSERT_TRUE(status) << "still running without sway";
    app = -1;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_THAT(readFile(appLog()), HasSubstr("lost the sway session; quitting"));
}

} // namespace
} // namespace vantorel::test
