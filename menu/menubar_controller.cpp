/*
 * Puts the status item in place, rebuilds its menu from the current Spaces and login state, and
 * carries out the entry the user picks. buildMenu() gives its own entries an action string and
 * this object as target; perform() compares that string to choose the method. Both ways of sending
 * a window end in moveFocused(), which only queues the move and learns the outcome later.
 * Callbacks that may run after this object is gone hold alive_ weakly and test it before touching
 * any member.
 */
#include "menu/menubar_controller.h"

#include "common/app_info.h"
#include "common/log.h"
#include "common/notify.h"
#include "grid/grid_control.h"
#include "menu/menu_builder.h"
#include "menu/notification_settings.h"
#include "mover/move_queue.h"
#include "services/links.h"
#include "services/login_item.h"
#include "services/updater.h"
#include "spaces/window_source.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace vantorel {

namespace {

constexpr double kStatusItemLength = 44;
constexpr const char* kSymbol = "square.stack.3d.up";

std::string frameText(const ButtonFrame& f) {
    // Four %g numbers take at most about 13 characters each, so 128 bytes leave ample room;
    // snprintf would cut the text rather than overrun.
    char text[128];
    std::snprintf(text, sizeof text, "(%g, %g, %g, %g)", f.x, f.y, f.width, f.height);
    return text;
}

MenuItem item(std::string title, std::string_view action, MenuTarget* target,
              std::string keyEquivalent = {}) {
    MenuItem i;
    i.title = std::move(title);
    i.action = std::string(action);
    i.target = target;
    i.keyEquivalent = std::move(keyEquivalent);
    return i;
}

MenuItem disabled(std::string title) {
    MenuItem i;
    i.title = std::move(title);
    i.enabled = false;
    return i;
}

} // namespace

MenubarController::Environment MenubarController::defaultEnvironment() {
    Environment env;
    const std::string version = Updater::runningVersion();
    // An empty version leaves the field unset, which makes buildMenu() show its fallback text.
    if (!version.empty())
        env.version = version;
    env.applicationID = kAppID;
    // No clean-up at quit: background work (a move in flight, the
    // supervisor) may still run, and the yabai child stays up.
    env.terminate = [] {
        // _Exit() runs no destructors or atexit handlers and need not flush stdio, so buffered
        // output is written out first.
        std::fflush(nullptr);
        std::_Exit(0);
    };
    env.currentDesktop = [] {
        // getenv() returns null for an unset variable, and a std::string must not be built from
        // null.
        const char* value = std::getenv("XDG_CURRENT_DESKTOP");
        return std::string(value ? value : "");
    };
    return env;
}

MenubarController::MenubarController(Environment environment)
    : env_(std::move(environment)), statusItem_(statusBar().statusItem(kStatusItemLength)) {}

void MenubarController::install() {
    // Without a tray the item is installed all the same: a tray that starts
    // later shows it.
    if (!statusItem_->hasButton())
        Log::console("Vantorel: status item has no button");

    const bool imageOK = statusItem_->setImage(kSymbol, kProductName);
    statusItem_->setTitle("VNT");
    Log::general.info(std::string("status item installed imageOK=") + (imageOK ? "true" : "false"));

    // The lambdas below capture `this` as a bare pointer, which does not keep the controller
    // alive. The weak pointer expires when alive_ is destroyed with it, so each lambda tests that
    // before using a member.
    std::weak_ptr<int> alive = alive_;
    statusBar().runAfter(std::chrono::milliseconds(500), [this, alive] {
        if (alive.expired())
            return;
        Log::console("Vantorel: button window frame=" +
                     frameText(statusItem_->buttonWindowFrame()));
    });

    statusItem_->attachMenu([this, alive] {
        if (!alive.expired())
            menuNeedsUpdate();
    });
    // attachMenu() leaves the menu empty, so it is filled now instead of waiting for the first
    // opening.
    fill();
}

void MenubarController::menuNeedsUpdate() {
    // Asynchronous: this opening shows the status known before it.
    Notify::refreshStatus();
    fill();
}

Menu MenubarController::buildMenu() {
    // Displays and active Space are read once per build, so the "Active space" line and the mark
    // in the submenu come from the same value.
    const std::vector<DisplaySpaces> displays = SpaceManager::listSpacesPerDisplay();
    const CGSSpaceID active = SpaceManager::activeSpaceID();
    const bool loginEnabled = LoginItem::isEnabled();

    Menu menu;
    // Added before anything else, so the warning block sits at the top of the menu.
    if (Notify::isAllowed() == false)
        MenuWarning::add(menu, Notify::lastMessage(), this, openNotificationsAction);

    menu.add(disabled("Vantorel " + env_.version.value_or("(no version in Info.plist)")));
    menu.add(disabled("Active space: " + std::to_string(active)));
    menu.addSeparator();
    menu.add(MenuBuilder::sendToSubmenu(displays, active, this, sendToSpaceAction));
    menu.add(item("Send focused window to next space", sendToNextSpaceAction, this, "n"));
    menu.addSeparator();
    menu.add(item("Show Grid…", showGridAction, this, "g"));
    menu.add(item("Refresh", refreshAction, this, "r"));
    menu.addSeparator();
    MenuItem login = item("Launch at Login", toggleLoginAction, this);
    // The tick shows the state read during this build; toggleLogin() therefore rebuilds the menu
    // after changing it.
    login.checkable = true;
    login.state = loginEnabled ? MenuItem::State::on : MenuItem::State::off;
    menu.add(std::move(login));
    menu.addSeparator();
    menu.add(QuillonLinks::item());
    menu.add(item("Check for Updates…", checkUpdatesAction, this));
    menu.add(item("Quit Vantorel", quitAction, this, "q"));
    return menu;
}

void MenubarController::fill() {
    // Everything is built before the shown menu changes.
    const Menu menu = buildMenu();
    statusItem_->setMenuItems(menu);
}

void MenubarController::perform(std::string_view action, const MenuItem& sender) {
    // Action strings are compared by content, and one that matches no branch does nothing. A new
    // menu entry needs both its constant and a branch here.
    if (action == sendToSpaceAction)
        sendToSpace(sender);
    else if (action == sendToNextSpaceAction)
        sendToNextSpace();
    else if (action == refreshAction)
        refresh();
    else if (action == showGridAction)
        showGrid();
    else if (action == toggleLoginAction)
        toggleLogin();
    else if (action == checkUpdatesAction)
        checkUpdates();
    else if (action == quitAction)
        quit();
    else if (action == openNotificationsAction)
        openNotifications();
}

void MenubarController::sendToSpace(const MenuItem& sender) {
    // The id is optional on a menu item. Dereferencing it while empty would be undefined
    // behaviour, so such an item is reported by its title and no move is queued.
    if (!sender.representedNumber) {
        fail("menu item '" + sender.title + "' carries no Space id");
        return;
    }
    moveFocused(*sender.representedNumber);
}

void MenubarController::sendToNextSpace() {
    const auto next =
        nextSpaceAfter(SpaceManager::activeSpaceID(), SpaceManager::listSpacesPerDisplay());
    if (!next) {
        fail("no Spaces found, so there is no next Space");
        return;
    }
    moveFocused(*next);
}

std::optional<CGSSpaceID>
MenubarController::nextSpaceAfter(CGSSpaceID current, const std::vector<DisplaySpaces>& displays) {
    // One flat list over all displays, so the step after a display's last Space leads to the next
    // display's first.
    const std::vector<CGSSpaceID> ids = SpaceManager::ordinalSpaceIDs(displays);
    if (ids.empty())
        return std::nullopt;
    const auto at = std::find(ids.begin(), ids.end(), current);
    if (at == ids.end())
        return ids.front();
    const auto i = static_cast<std::size_t>(at - ids.begin());
    // With ids {4, 7, 9}, current 7 is at index 1 and gives 9; current 9 is at index 2, and (2 +
    // 1) % 3 = 0 gives 4. With a single Space the result is that Space itself. The empty list was
    // turned away above, so the modulus is never zero.
    return ids[(i + 1) % ids.size()];
}

void MenubarController::moveFocused(CGSSpaceID target) {
    // The focused window is looked up when the action runs, not when the menu was built. Its id is
    // fixed here, so a later change of focus does not alter which window the queued move takes.
    const auto focused = WindowSource::focused();
    if (!focused) {
        fail(focused.error().printed());
        return;
    }
    Log::general.info("Menubar.move: wid=" + std::to_string(focused->windowID) +
                      " to=" + std::to_string(target) + " title=" + focused->title);
    std::weak_ptr<int> alive = alive_;
    // The call returns before the window has moved. The completion gets an empty optional on
    // success and then stays silent; an error is reported only while the controller still exists.
    moveQueue().move(focused->windowID, target, [this, alive](std::optional<MoveError> error) {
        if (error && !alive.expired())
            fail(error->description());
    });
}

void MenubarController::refresh() {
    // The default status item, used when no status bar is installed, has no menu, so the work of
    // building one is skipped.
    if (statusItem_->hasMenu())
        fill();
}

void MenubarController::showGrid() {
    gridControl().show();
}

void MenubarController::toggleLogin() {
    LoginItem::toggle();
    if (statusItem_->hasMenu())
        fill();
}

void MenubarController::checkUpdates() {
    Updater::shared().checkNow();
}

void MenubarController::quit() {
    // Calling an empty std::function throws, so an environment without a terminate function makes
    // this a no-op.
    if (env_.terminate)
        env_.terminate();
}

void MenubarController::openNotifications() {
    if (env_.applicationID.empty()) {
        fail("no application id (this build was made without one), so there is no Notifications "
             "page to open");
        return;
    }
    ProgramLauncher& launcher = programLauncher();
    // The desktop name is a temporary string that command() sees through a string_view. It lives
    // until this whole statement ends, and the returned argv owns its strings, so nothing dangles.
    // Without a currentDesktop function the name is empty, command() finds nothing, and the
    // failure below is reported.
    const auto argv = NotificationSettings::command(
        env_.currentDesktop ? env_.currentDesktop() : std::string(),
        [&](const std::string& name) { return launcher.findProgram(name); });
    if (!argv) {
        fail("could not build the Notifications settings link");
        return;
    }
    // Like opening a link: whether it started is not ours to report.
    launcher.startDetached(*argv);
}

void MenubarController::fail(const std::string& message) {
    // The log line and the notification carry the same message under different prefixes.
    Notify::reportFailure(Log::general, "Menubar: " + message, "Move failed: " + message);
}

} // namespace vantorel
