#pragma once
// The desktop-changes seam on sway: window and workspace events on an IPC
// connection of its own, read by the application's event loop. sway cannot
// unsubscribe, so the connection is opened by start() and closed by stop():
// while stopped nothing is subscribed and an idle desktop wakes nobody. A
// window closed is told as that window's; everything else as anything, since
// one tree read answers all of it. A subscription sway cuts off (it drops a
// client that falls behind) is opened again and told as a change of anything.

#include "platform/platform.h"
#include "platform/sway/ipc.h"
#include "spaces/desktop_changes.h"

#include <memory>
#include <optional>
#include <string>

namespace vantorel::sway {

// Whether an event of `type` with `change` alters
// what the Grid shows: a window opened, closed, moved or retitled; any
// workspace event (created, emptied, focused, renamed, moved).
bool changesWhatTheGridShows(EventType type, const std::string& change);

class SwayDesktopChanges final : public DesktopChanges {
  public:
    SwayDesktopChanges(EventLoop& loop, std::string socketPath);
    ~SwayDesktopChanges() override;
    SwayDesktopChanges(const SwayDesktopChanges&) = delete;
    SwayDesktopChanges& operator=(const SwayDesktopChanges&) = delete;

    // A subscription sway refuses is logged; the Grid then refreshes only when asked.
    void start(std::function<void(const DesktopChange&)> changed) override;
    void stop() override;

    bool subscribed() const { return watchedFd_ >= 0; }

  private:
    bool readable();
    // A new subscription in place of any old one; false, logged, when sway refuses.
    bool subscribe();
    void close();

    EventLoop& loop_;
    std::string socketPath_;
    std::function<void(const DesktopChange&)> changed_;
    std::optional<IpcEventStream> stream_;
    int watchedFd_ = -1;
};

} // namespace vantorel::sway
