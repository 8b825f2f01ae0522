#include "menu/status_item.h"

#include "common/installed.h"

namespace vantorel {

namespace {

// The status area of a system without one: items have no button, so start-up
// says so on the console and goes on without a menu to show.
class NoStatusItem final : public StatusItem {
  public:
    bool hasButton() override { return false; }
    bool setImage(const std::string&, const std::string&) override { return false; }
    void setTitle(const std::string&) override {}
    ButtonFrame buttonWindowFrame() override { return {}; }
    void attachMenu(std::function<void()>) override {}
    bool hasMenu() override { return false; }
    void setMenuItems(const Menu&) override {}
};

class NoStatusBar final : public StatusBar {
  public:
    std::unique_ptr<StatusItem> statusItem(double) override {
        return std::make_unique<NoStatusItem>();
    }
    void runAfter(std::chrono::milliseconds, std::function<void()>) override {}
};

NoStatusBar noStatusBar;

} // namespace

VANTOREL_SEAM_SLOT(StatusBar, statusBar, installStatusBar, &noStatusBar)

} // namespace vantorel
