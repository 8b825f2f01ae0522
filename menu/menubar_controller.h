#pragma once
// The status-bar item and its menu: the application's only permanent user
// interface. The menu is rebuilt from live data each time it is about to
// open; every failure of its actions is logged and shown as a notification
// starting with "Move failed: ".

#include "menu/status_item.h"
#include "services/menu_model.h"
#include "spaces/space_model.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class MenubarController final : public MenuTarget {
  public:
    // Action ids the menu's items send.
    static constexpr std::string_view sendToSpaceAction = "sendToSpace:";
    static constexpr std::string_view sendToNextSpaceAction = "sendToNextSpace:";
    static constexpr std::string_view refreshAction = "refresh:";
    static constexpr std::string_view showGridAction = "showGrid:";
    static constexpr std::string_view toggleLoginAction = "toggleLogin:";
    static constexpr std::string_view checkUpdatesAction = "checkUpdates:";
    static constexpr std::string_view quitAction = "quit:";
    static constexpr std::string_view openNotificationsAction = "openNotifications:";

    // What the controller cannot do by itself. Defaults: the version of this
    // build, the application id, and quitting ends the process at once.
    struct Environment {
        std::optional<std::string> version;
        std::string applicationID;
        std::function<void()> terminate;
        // XDG_CURRENT_DESKTOP, read when the settings are asked for.
        std::function<std::string()> currentDesktop;
    };
    static Environment defaultEnvironment();

    // Creates the status item, from the installed status bar.
    explicit MenubarController(Environment environment = defaultEnvironment());
    MenubarController(const MenubarController&) = delete;
    MenubarController& operator=(const MenubarController&) = delete;

    // Shows the item and builds its menu once. Called once, at start-up.
    void install();
    // The menu is about to open: refresh the notification status, rebuild.
    void menuNeedsUpdate();
    // Rebuilds the menu from fresh reads and puts it in place in one step.
    void fill();
    // The menu as fill() builds it.
    Menu buildMenu();

    void perform(std::string_view action, const MenuItem& item) override;

    void sendToSpace(const MenuItem& sender);
    void sendToNextSpace();
    void refresh();
    void showGrid();
    void toggleLogin();
    void checkUpdates();
    void quit();
    void openNotifications();

    void moveFocused(CGSSpaceID target);
    void fail(const std::string& message);

    // The Space after `current` across all displays, wrapping around; the
    // first Space when `current` is not there; nothing without Spaces.
    static std::optional<CGSSpaceID> nextSpaceAfter(CGSSpaceID current,
                                                    const std::vector<DisplaySpaces>& displays);

  private:
    Environment env_;
    std::unique_ptr<StatusItem> statusItem_;
    // Move completions hold this weakly: they do nothing once we are gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace vantorel
