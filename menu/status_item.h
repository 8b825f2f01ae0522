#pragma once
// The status-item seam: the permanent icon in the desktop's status area and
// the menu behind it (a tray icon on Linux: platform/qt/qt_status_item.h).

#include "services/menu_model.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vantorel {

// Where the item's button window lies on screen; all zero when it has none.
struct ButtonFrame {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ButtonFrame&) const = default;
};

class StatusItem {
  public:
    virtual ~StatusItem() = default;
    // False when the status area offers no button to show the item in (no
    // tray on the desktop). The item may still get one later.
    virtual bool hasButton() = 0;
    // Shows the symbol `symbol`; false when the platform has no such symbol,
    // in which case the item shows its title alone.
    virtual bool setImage(const std::string& symbol,
                          const std::string& accessibilityDescription) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual ButtonFrame buttonWindowFrame() = 0;
    // Attaches an (empty) menu; `needsUpdate` runs on the main thread each
    // time it is about to open, before it is shown.
    virtual void attachMenu(std::function<void()> needsUpdate) = 0;
    virtual bool hasMenu() = 0;
    // Replaces the attached menu's items with `menu`'s, all at once.
    virtual void setMenuItems(const Menu& menu) = 0;
};

class StatusBar {
  public:
    virtual ~StatusBar() = default;
    // A new item of fixed `length` (points) in the status area.
    virtual std::unique_ptr<StatusItem> statusItem(double length) = 0;
    // Runs `work` on the main thread after `delay`.
    virtual void runAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

StatusBar& statusBar();
// Null restores the default: a status bar whose items have no button and
// whose delayed work never runs. The caller keeps `bar` alive.
void installStatusBar(StatusBar* bar);

} // namespace vantorel
