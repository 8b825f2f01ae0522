#include "platform/desktop/desktop_platform.h"

namespace vantorel {

DesktopPlatform::DesktopPlatform(std::unique_ptr<x11::Connection> hotKeyConnection,
                                 const std::string& launcher)
    : hotKeyConnection_(std::move(hotKeyConnection)), hotKeys_(hotKeyConnection_.get()),
      hotKeyEvents_(hotKeyConnection_->xcb(),
                    [this](const xcb_generic_event_t* event) { hotKeys_.handleEvent(event); }),
      autostart_(launcher), tapConnection_(x11::Connection::open()),
      eventTap_(std::make_unique<x11::X11EventTapService>(tapConnection_.get())) {
    if (tapConnection_)
        tapEvents_ = std::make_unique<qt::XcbEventNotifier>(
            tapConnection_->xcb(),
            [this](const xcb_generic_event_t* event) { eventTap_->handleEvent(event); });
}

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
    s.eventTap = eventTap_.get();
    s.statusBar = &statusBar_;
    s.programs = &programs_;
    return s;
}

} // namespace vantorel
