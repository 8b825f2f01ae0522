#include "platform/desktop/desktop_platform.h"

namespace vantorel {

DesktopPlatform::DesktopPlatform(std::unique_ptr<x11::Connection> hotKeyConnection,
                                 const std::string& launcher)
    : hotKeyConnection_(std::move(hotKeyConnection)), hotKeys_(hotKeyConnection_.get()),
      hotKeyEvents_(hotKeyConnection_->xcb(),
                    [this](const xcb_generic_event_t* event) { hotKeys_.handleEvent(event); }),
      autostart_(launcher) {}

Seams DesktopPlatform::seams() {
    Seams s = commandLine_.seams();
    s.mainQueue = &mainQueue_;
    s.notifications = &notifications_;
    s.permissions = &permissions_;
    s.loginItems = &autostart_;
    s.urlOpener = &urlOpener_;
    s.alerts = &alerts_;
    s.updateFeed = &feedFetcher_;
    s.hotKeys = &hotKeys_;
    s.statusBar = &statusBar_;
    s.programs = &programs_;
    return s;
}

} // namespace vantorel
