#pragma once
// The desktop-changes seam on sway: window and workspace events on an IPC
// connection of its own, read on a thread of its own, so that they are read
// as fast as sway writes them however long the main thread is busy (sway drops
// a client that falls behind), and the main thread takes only what they came
// to, once per turn: the windows closed and whether anything else changed.
// sway cannot unsubscribe, so the connection is opened by start() and closed
// by stop(): while stopped nothing is subscribed and an idle desktop wakes
// nobody. A window closed is told as that window's; everything else as
// anything, since one tree read answers all of it. A subscription that ends
// (sway cut it off) is opened again and told as a change of anything.

#include "platform/sway/ipc.h"
#include "spaces/desktop_changes.h"

#include <memory>
#include <string>

namespace vantorel::sway {

// Whether an event of `type` with `change` alters
// what the Grid shows: a window opened, closed, moved or retitled; any
// workspace event (created, emptied, focused, renamed, moved).
bool changesWhatTheGridShows(EventType type, const std::string& change);

class SwayDesktopChanges final : public DesktopChanges {
  public:
    explicit SwayDesktopChanges(std::string socketPath);
    ~SwayDesktopChanges() override;
    SwayDesktopChanges(const SwayDesktopChanges&) = delete;
    SwayDesktopChanges& operator=(const SwayDesktopChanges&) = delete;

    // A subscription sway refuses is logged; the Grid then refreshes only when asked.
    void start(std::function<void(const DesktopChange&)> changed) override;
    void stop() override;

    // Whether a subscription is open (it may be opened again meanwhile).
    bool subscribed() const;

  private:
    struct Reader;
    void close();

    std::string socketPath_;
    std::shared_ptr<Reader> reader_;
};

} // namespace vantorel::sway
