#pragma once
// The platform of the running application on a Linux desktop: the window
// system's seams (from the chosen Platform, read by the Qt event loop), and
// what does not depend on the window system: notifications over D-Bus, XDG
// autostart, links, the update feed and the tray through Qt. Needs a
// QApplication.

#include "hotkeys/event_tap_adapter.h"
#include "hotkeys/hot_key_adapter.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/platform.h"
#include "platform/qt/dbus_notification_center.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_link_services.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_program_launcher.h"
#include "platform/qt/qt_status_item.h"
#include "platform/qt/qt_update_feed.h"

#include <functional>
#include <memory>
#include <string>

namespace vantorel {

class DesktopPlatform {
  public:
    // `launcher` is the program launch at login starts.
    DesktopPlatform(Platform& platform, const std::string& launcher);
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    // Opens the window system's seams; the one-line reason when it cannot.
    Status<std::string> open();
    // The bundle over this object's implementations (after open()).
    Seams seams();
    // The application quits: the window system's session gives back what it holds.
    void close();
    // Runs on the main thread when the window system goes away.
    void onDisplayLost(std::function<void()> lost) { lost_ = std::move(lost); }

  private:
    Platform& platform_;
    std::function<void()> lost_;
    ReadingSeams reading_;
    qt::QtEventLoop eventLoop_;
    std::unique_ptr<DesktopSession> session_;
    // Over the session's key grabs and click trigger, where it has them.
    std::unique_ptr<HotKeyAdapter> hotKeys_;
    std::unique_ptr<EventTapAdapter> eventTap_;
    qt::QtMainQueue mainQueue_;
    qt::DBusNotificationCenter notifications_;
    xdg::XdgAutostart autostart_;
    qt::QtUrlOpener urlOpener_;
    qt::QtAlertPresenter alerts_;
    qt::QtUpdateFeedFetcher feedFetcher_;
    qt::QtStatusBar statusBar_;
    qt::QtProgramLauncher programs_;
};

} // namespace vantorel
