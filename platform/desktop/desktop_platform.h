#pragma once
// The platform of the running application on a Linux desktop: the X11 seams
// of the command-line modes, key grabs on an X connection of their own read
// by the Qt event loop, notifications over D-Bus, XDG autostart, links and
// the update feed through Qt. Needs a QApplication.

#include "platform/command_line_platform.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/qt/dbus_notification_center.h"
#include "platform/qt/qt_link_services.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_program_launcher.h"
#include "platform/qt/qt_status_item.h"
#include "platform/qt/qt_update_feed.h"
#include "platform/qt/xcb_event_notifier.h"
#include "platform/x11/connection.h"
#include "platform/x11/x11_event_tap.h"
#include "platform/x11/x11_hot_keys.h"
#include "platform/x11/x11_permissions.h"

#include <functional>
#include <memory>
#include <string>

namespace vantorel {

class DesktopPlatform {
  public:
    // `hotKeyConnection` carries the key grabs; `launcher` is the program
    // launch at login starts.
    DesktopPlatform(std::unique_ptr<x11::Connection> hotKeyConnection, const std::string& launcher);
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    // The bundle over this object's implementations.
    Seams seams();
    // Runs on the main thread when the hot keys' X connection breaks.
    void onDisplayLost(std::function<void()> lost) {
        hotKeyEvents_.setConnectionLost(std::move(lost));
    }

  private:
    CommandLinePlatform commandLine_;
    std::unique_ptr<x11::Connection> hotKeyConnection_;
    x11::X11HotKeyService hotKeys_;
    qt::XcbEventNotifier hotKeyEvents_;
    qt::QtMainQueue mainQueue_;
    qt::DBusNotificationCenter notifications_;
    x11::X11Permissions permissions_;
    xdg::XdgAutostart autostart_;
    qt::QtUrlOpener urlOpener_;
    qt::QtAlertPresenter alerts_;
    qt::QtUpdateFeedFetcher feedFetcher_;
    // Title-bar clicks: a button grab on an X connection of their own; null
    // when that connection cannot be opened (the tap is then refused).
    std::unique_ptr<x11::Connection> tapConnection_;
    std::unique_ptr<x11::X11EventTapService> eventTap_;
    std::unique_ptr<qt::XcbEventNotifier> tapEvents_;
    qt::QtStatusBar statusBar_;
    qt::QtProgramLauncher programs_;
};

} // namespace vantorel
