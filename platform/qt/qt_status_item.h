#pragma once
// The status item on a Linux desktop: a tray icon (XEmbed tray, or a
// StatusNotifierItem host where one is on the session bus; Qt picks) with a
// menu that opens on a left or right click. The plain menu model is drawn as
// Qt actions: colours, weights, icons, tool tips, check marks and Ctrl
// shortcuts included. Needs a QApplication; main thread only.

#include "menu/status_item.h"

#include <memory>

namespace vantorel::qt {

class QtStatusBar final : public StatusBar {
  public:
    std::unique_ptr<StatusItem> statusItem(double length) override;
    void runAfter(std::chrono::milliseconds delay, std::function<void()> work) override;
};

} // namespace vantorel::qt
