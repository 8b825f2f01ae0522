/*
 * Ties one ShellBus connection to the application's event loop and serves keys, permission, window
 * placement and change reports from it. The loop calls dispatch() on the bus, whose listener
 * passes key presses to keys_ and desktop changes to changes_. When the extension comes or goes,
 * the keys are told first and then a change of kind `anything` is reported. The parts hold
 * references to the connection or live inside the session, so the session must outlive whatever
 * uses them.
 */
#include "platform/gnome/gnome_session.h"

#include "common/log.h"
#include "common/notify.h"

namespace vantorel::gnome {

// A known name counts only together with a window: ("windowTitle", 7) gives {windowTitle, 7},
// while ("windowTitle", 0) or an unknown name falls back to {anything, 0}. A name the table lacks
// thus still leads to a report instead of being lost.
DesktopChange changeOf(const std::string& change, uint32_t window) {
    using Kind = DesktopChange::Kind;
    static const std::pair<const char*, Kind> kinds[] = {
        {"windowSpaces", Kind::windowSpaces},
        {"windowTitle", Kind::windowTitle},
        {"windowAdded", Kind::windowAdded},
        {"windowGone", Kind::windowGone},
    };
    for (const auto& [name, kind] : kinds)
        if (change == name && window != 0)
            return {kind, window};
    return {Kind::anything, 0};
}

bool GnomePermissions::isProcessTrusted(bool prompt) {
    // Asked afresh on each call, so the answer follows the extension as it is enabled or disabled.
    // The call waits for the reply, up to the connection's timeout.
    const Status<ShellError> answers = bus_.check();
    if (!answers && prompt)
        Notify::reportFailure(Log::general, "vantorel: " + printed(answers.error()),
                              printed(answers.error()));
    return answers.ok();
}

// The callback is dropped, so no click is ever reported through it; true tells the caller that
// nothing was refused.
bool GnomeTitleBarClicks::start(std::function<bool(const ModifiedClick&)>) {
    Log::general.info("GNOME moves windows on super with a click itself: no title-bar trigger "
                      "here; ctrl+alt+super+Space opens the picker");
    return true;
}

// Two round trips: ownWindow() fetches the geometry, `where` turns it into a position,
// placeOwnWindow() applies it. No window of that title gives notShown, kept apart from failed so
// that the caller can tell the two.
WindowPlacement::Outcome GnomeWindowPlacement::place(
    const std::string& title,
    const std::function<std::pair<int, int>(const OwnWindowFacts&)>& where) {
    auto facts = bus_.ownWindow(title);
    if (!facts) {
        Log::general.error("cannot place \"" + title + "\": " + printed(facts.error()));
        return Outcome::failed;
    }
    if (!facts.value())
        return Outcome::notShown;
    const auto [x, y] = where(*facts.value());
    Log::general.info("placing \"" + title + "\" at (" + std::to_string(x) + ", " +
                      std::to_string(y) + "), pointer (" +
                      std::to_string(static_cast<int>(facts.value()->pointerX)) + ", " +
                      std::to_string(static_cast<int>(facts.value()->pointerY)) + ")");
    auto placed = bus_.placeOwnWindow(facts.value()->window, x, y);
    // Either the call failed or the extension answered false. Just the first carries an error, so
    // the log adds a reason for that one alone.
    if (!placed || !placed.value()) {
        Log::general.error("GNOME Shell did not place \"" + title + "\"" +
                           (placed ? std::string() : ": " + printed(placed.error())));
        return Outcome::failed;
    }
    return Outcome::placed;
}

WindowPlacement::Outcome GnomeWindowPlacement::placeAtPointer(const std::string& title,
                                                              const Where& where) {
    // Capturing by reference is sound because place() runs the lambda before it returns and does
    // not keep it. The casts cut fractions off towards zero.
    return place(title, [&](const OwnWindowFacts& f) {
        const PlacementRect area{static_cast<int>(f.workArea.x), static_cast<int>(f.workArea.y),
                                 static_cast<int>(f.workArea.width),
                                 static_cast<int>(f.workArea.height)};
        return where(static_cast<int>(f.frame.width), static_cast<int>(f.frame.height),
                     static_cast<int>(f.pointerX), static_cast<int>(f.pointerY), area);
    });
}

WindowPlacement::Outcome GnomeWindowPlacement::placeCentred(const std::string& title, int, int) {
    // The window sizes itself on Wayland; its frame is what there is to centre.
    return place(title, [](const OwnWindowFacts& f) {
        // Half of the free space goes on either side: a work area at x 0, 1920 wide, and a frame
        // 800 wide give 0 + (1920 - 800) / 2 = 560. A frame wider than the area gives a negative
        // offset and overhangs evenly.
        return std::pair<int, int>(
            static_cast<int>(f.workArea.x + (f.workArea.width - f.frame.width) / 2),
            static_cast<int>(f.workArea.y + (f.workArea.height - f.frame.height) / 2));
    });
}

Result<std::unique_ptr<DesktopSession>, std::string>
GnomeDesktopSession::open(EventLoop& loop, std::function<void()> lost) {
    auto bus = ShellBus::open();
    if (!bus)
        return Failed{printed(bus.error())};
    return std::unique_ptr<DesktopSession>(
        std::make_unique<GnomeDesktopSession>(loop, std::move(bus).value(), std::move(lost)));
}

// keys_, permissions_ and placement_ take *bus_, so bus_ must stay declared before them. The
// callbacks set up below capture `this`, so the session must not change its address.
GnomeDesktopSession::GnomeDesktopSession(EventLoop& loop, std::unique_ptr<ShellBus> bus,
                                         std::function<void()> lost)
    : loop_(loop), bus_(std::move(bus)), lost_(std::move(lost)), keys_(*bus_), permissions_(*bus_),
      placement_(*bus_) {
    const Status<ShellError> listening = bus_->listen({
        .accelerator = [this](uint32_t action) { keys_.activated(action); },
        .desktopChanged = [this](const std::string& change,
                                 uint32_t window) { changes_.heard(change, window); },
        .presence =
            [this](bool present) {
                Log::general.info(std::string("Vantorel's GNOME Shell extension ") +
                                  (present ? "is back" : "went away"));
                keys_.extensionPresent(present);
                // The Grid reads everything again.
                changes_.heard("anything", 0);
            },
    });
    // Logged but not fatal: the session still opens, and calls to the extension remain possible.
    if (!listening)
        Log::general.error("cannot listen to GNOME Shell: " + printed(listening.error()));
    // A synchronous call can read signals off the socket while it waits for its reply, and the
    // descriptor does not turn readable again for those. The second callback therefore dispatches
    // too, without acting on the result; read() is where a lost connection is reported.
    loop_.watch(
        bus_->fd(), [this] { return read(); }, [this] { (void)bus_->dispatch(); });
}

GnomeDesktopSession::~GnomeDesktopSession() {
    // Ungrabbing and fd() both need the connection, so this runs in the destructor's body, before
    // the members go.
    close();
    loop_.unwatch(bus_->fd());
}

bool GnomeDesktopSession::read() {
    if (bus_->dispatch())
        return true;
    Log::general.error("the session bus connection to GNOME Shell ended");
    if (lost_)
        lost_();
    return false;
}

// The pointers lead into this session and pass on no ownership: they are valid as long as it
// lives.
DesktopParts GnomeDesktopSession::parts() {
    DesktopParts p;
    p.keys = &keys_;
    p.permissions = &permissions_;
    p.windowPlacement = &placement_;
    p.desktopChanges = &changes_;
    p.titleBarClicks = &clicks_;
    return p;
}

} // namespace vantorel::gnome
