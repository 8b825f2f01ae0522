#include "platform/sway/sway_desktop_changes.h"

#include "common/log.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace vantorel::sway {

namespace {

// The window a "close" event names, if any.
std::optional<CGWindowID> closedWindow(const IpcEvent& event) {
    if (!event.is(EventType::window) || event.payload.value("change", std::string()) != "close")
        return std::nullopt;
    const auto container = event.payload.find("container");
    if (container == event.payload.end() || !container->is_object())
        return std::nullopt;
    const auto id = container->find("id");
    if (id == container->end() || !id->is_number_unsigned() ||
        id->get<uint64_t>() > std::numeric_limits<CGWindowID>::max())
        return std::nullopt;
    return static_cast<CGWindowID>(id->get<uint64_t>());
}

} // namespace

bool changesWhatTheGridShows(EventType type, const std::string& change) {
    if (type == EventType::workspace)
        return change != "urgent";
    if (type == EventType::window)
        return change == "new" || change == "close" || change == "move" || change == "title";
    return false;
}

SwayDesktopChanges::SwayDesktopChanges(EventLoop& loop, std::string socketPath)
    : loop_(loop), socketPath_(std::move(socketPath)) {}

SwayDesktopChanges::~SwayDesktopChanges() {
    close();
}

void SwayDesktopChanges::start(std::function<void(const DesktopChange&)> changed) {
    changed_ = std::move(changed);
    if (!changed_ || stream_)
        return;
    subscribe();
}

bool SwayDesktopChanges::subscribe() {
    auto stream = IpcEventStream::subscribe(socketPath_, {EventType::window, EventType::workspace});
    close();
    if (!stream) {
        Log::general.error("cannot follow the desktop's changes: " + printed(stream.error()));
        return false;
    }
    stream_.emplace(std::move(stream).value());
    watchedFd_ = stream_->fd();
    loop_.watch(watchedFd_, [this] { return readable(); }, {});
    return true;
}

void SwayDesktopChanges::stop() {
    changed_ = nullptr;
    close();
}

void SwayDesktopChanges::close() {
    if (watchedFd_ >= 0)
        loop_.unwatch(watchedFd_);
    watchedFd_ = -1;
    stream_.reset();
}

bool SwayDesktopChanges::readable() {
    if (!stream_)
        return false;
    auto events = stream_->readAvailable();
    if (!events) {
        // sway drops a client that falls behind ("Client write buffer too big"): follow on a
        // new subscription, and read everything once for what was lost in between.
        Log::general.error("the desktop's changes were cut off (" + printed(events.error()) +
                           "); subscribing again");
        // The new connection may have the old one's number: its watch replaced the old.
        const bool again = subscribe();
        if (again && changed_)
            changed_(DesktopChange{});
        return again;
    }
    bool changed = false;
    std::vector<CGWindowID> gone;
    for (const IpcEvent& event : events.value()) {
        if (!event.payload.is_object())
            continue;
        const auto change = event.payload.find("change");
        if (change == event.payload.end() || !change->is_string() ||
            !changesWhatTheGridShows(static_cast<EventType>(event.type),
                                     change->get<std::string>()))
            continue;
        // A window closed needs no read: it is told alone.
        if (const std::optional<CGWindowID> window = closedWindow(event)) {
            if (std::find(gone.begin(), gone.end(), *window) == gone.end())
                gone.push_back(*window);
        } else {
            changed = true;
        }
    }
    // One call for each window gone, and one for all else read together; the
    // callback may stop us.
    for (CGWindowID window : gone)
        if (changed_)
            changed_({DesktopChange::Kind::windowGone, window});
    if (changed && changed_)
        changed_(DesktopChange{});
    return true;
}

} // namespace vantorel::sway
