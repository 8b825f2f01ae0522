#include "platform/sway/sway_desktop_changes.h"

#include "common/log.h"

namespace vantorel::sway {

namespace {

constexpr uint32_t kWorkspaceEvent = 0;
constexpr uint32_t kWindowEvent = 3;

} // namespace

bool changesWhatTheGridShows(uint32_t type, const std::string& change) {
    if (type == kWorkspaceEvent)
        return change != "urgent";
    if (type == kWindowEvent)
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
    auto stream = IpcEventStream::subscribe(socketPath_, {"window", "workspace"});
    if (!stream) {
        Log::general.error("cannot follow the desktop's changes: " + printed(stream.error()));
        return;
    }
    stream_.emplace(std::move(stream).value());
    watchedFd_ = stream_->fd();
    loop_.watch(watchedFd_, [this] { return readable(); }, {});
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
        Log::general.error("stopped following the desktop's changes: " + printed(events.error()));
        close();
        return false;
    }
    bool changed = false;
    for (const IpcEvent& event : events.value()) {
        if (!event.payload.is_object())
            continue;
        const auto change = event.payload.find("change");
        if (change != event.payload.end() && change->is_string() &&
            changesWhatTheGridShows(event.type, change->get<std::string>()))
            changed = true;
    }
    // One call for all the events read together; the callback may stop us.
    if (changed && changed_)
        changed_(DesktopChange{});
    return true;
}

} // namespace vantorel::sway
