/*
 * Joins the window system's session and the desktop services into one bundle of seams. open()
 * creates the session and the adapters over its parts, and seams() then hands out pointers to
 * these and to members, so the object must outlive the bundle.
 */
#include "platform/desktop/desktop_platform.h"

#include "common/log.h"

namespace vantorel {

DesktopPlatform::DesktopPlatform(Platform& platform, const std::string& launcher)
    : platform_(platform), reading_(platform.windowSystem()), autostart_(launcher) {}

Status<std::string> DesktopPlatform::open() {
    Result<std::unique_ptr<DesktopSession>, std::string> session =
        platform_.openDesktop(eventLoop_, [this] {
            // lost_ is read when the connection goes, so a handler set after open() still counts.
            if (lost_)
                lost_();
            else
                Log::general.error("lost the connection to the window system");
        });
    if (!session)
        return Failed{session.error()};
    session_ = std::move(session).value();
    const DesktopParts parts = session_->parts();
    // A session may lack keys or title bar clicks: the adapter, and with it the seam, then stays
    // null.
    if (parts.keys)
        hotKeys_ = std::make_unique<HotKeyAdapter>(*parts.keys);
    if (parts.titleBarClicks)
        eventTap_ = std::make_unique<EventTapAdapter>(*parts.titleBarClicks);
    return Unit{};
}

void DesktopPlatform::close() {
    // Without an opened session there is nothing to close.
    if (session_)
        session_->close();
}

Seams DesktopPlatform::seams() {
    Seams s = reading_.seams();
    if (session_) {
        const DesktopParts parts = session_->parts();
        s.hotKeys = hotKeys_.get();
        s.eventTap = eventTap_.get();
        s.permissions = parts.permissions;
        s.ownWindows = parts.ownWindows;
        s.desktopChanges = parts.desktopChanges;
        s.windowPlacement = parts.windowPlacement;
    }
    s.mainQueue = &mainQueue_;
    s.notifications = &notifications_;
    s.loginItems = &autostart_;
    s.urlOpener = &urlOpener_;
    s.alerts = &alerts_;
    s.updateFeed = &feedFetcher_;
    s.statusBar = &statusBar_;
    s.programs = &programs_;
    return s;
}

} // namespace vantorel
