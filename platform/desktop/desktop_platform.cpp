#include "platform/desktop/desktop_platform.h"

#include "common/log.h"

namespace vantorel {

DesktopPlatform::DesktopPlatform(Platform& platform, const std::string& launcher)
    : platform_(platform), autostart_(launcher) {}

Status<std::string> DesktopPlatform::open() {
    Result<std::unique_ptr<DesktopSession>, std::string> session =
        platform_.openDesktop(eventLoop_, [this] {
            if (lost_)
                lost_();
            else
                Log::general.error("lost the connection to the window system");
        });
    if (!session)
        return Failed{session.error()};
    session_ = std::move(session).value();
    return Unit{};
}

void DesktopPlatform::close() {
    if (session_)
        session_->close();
}

Seams DesktopPlatform::seams() {
    Seams s = platform_.commandLineSeams();
    if (session_)
        s = overlay(s, session_->seams());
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
