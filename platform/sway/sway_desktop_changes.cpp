#include "platform/sway/sway_desktop_changes.h"

#include "common/fd.h"
#include "common/log.h"
#include "common/main_queue.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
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

Result<IpcEventStream, IpcError> subscribeTo(const std::string& socketPath) {
    return IpcEventStream::subscribe(socketPath, {EventType::window, EventType::workspace});
}

} // namespace

bool changesWhatTheGridShows(EventType type, const std::string& change) {
    if (type == EventType::workspace)
        return change != "urgent";
    if (type == EventType::window)
        return change == "new" || change == "close" || change == "move" || change == "title";
    return false;
}

// What the reading thread and the main thread share.
struct SwayDesktopChanges::Reader {
    // Main thread only.
    std::function<void(const DesktopChange&)> changed;

    // Told by the thread, taken by the main thread; under `mutex`.
    std::mutex mutex;
    std::vector<CGWindowID> gone;
    bool anything = false;
    bool posted = false; // a take is on the main queue

    std::atomic<bool> open{false};
    std::atomic<bool> stopping{false};
    Fd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::thread thread;

    // On the thread: adds to what the main thread takes next, and asks it to
    // take it unless that is asked already.
    static void tell(const std::shared_ptr<Reader>& reader, const std::vector<CGWindowID>& gone,
                     bool anything) {
        {
            const std::lock_guard held(reader->mutex);
            for (CGWindowID window : gone)
                if (std::find(reader->gone.begin(), reader->gone.end(), window) ==
                    reader->gone.end())
                    reader->gone.push_back(window);
            reader->anything = reader->anything || anything;
            if (std::exchange(reader->posted, true))
                return;
        }
        mainQueue().post([reader] { take(reader); });
    }

    // On the main thread: one call for each window gone, and one for all else
    // read together; the callback may stop us.
    static void take(const std::shared_ptr<Reader>& reader) {
        std::vector<CGWindowID> gone;
        bool anything = false;
        {
            const std::lock_guard held(reader->mutex);
            gone.swap(reader->gone);
            anything = std::exchange(reader->anything, false);
            reader->posted = false;
        }
        for (CGWindowID window : gone)
            if (reader->changed)
                reader->changed({DesktopChange::Kind::windowGone, window});
        if (anything && reader->changed)
            reader->changed(DesktopChange{});
    }

    static void run(std::shared_ptr<Reader> reader, IpcEventStream stream, std::string socketPath) {
        while (!reader->stopping) {
            pollfd fds[2] = {{stream.fd(), POLLIN, 0}, {reader->wake.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (reader->stopping)
                break;
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            auto events = stream.readAvailable();
            if (!events) {
                // sway drops a client that falls behind ("Client write buffer too big"):
                // follow on a new subscription, and read everything once for what was lost.
                Log::general.error("the desktop's changes were cut off (" +
                                   printed(events.error()) + "); subscribing again");
                auto again = subscribeTo(socketPath);
                if (!again) {
                    Log::general.error("cannot follow the desktop's changes: " +
                                       printed(again.error()));
                    break;
                }
                stream = std::move(again).value();
                tell(reader, {}, true);
                continue;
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
                if (const std::optional<CGWindowID> window = closedWindow(event))
                    gone.push_back(*window);
                else
                    changed = true;
            }
            if (changed || !gone.empty())
                tell(reader, gone, changed);
        }
        reader->open = false;
    }
};

SwayDesktopChanges::SwayDesktopChanges(std::string socketPath)
    : socketPath_(std::move(socketPath)) {}

SwayDesktopChanges::~SwayDesktopChanges() {
    close();
}

bool SwayDesktopChanges::subscribed() const {
    return reader_ && reader_->open;
}

void SwayDesktopChanges::start(std::function<void(const DesktopChange&)> changed) {
    if (!changed)
        return;
    if (subscribed()) {
        reader_->changed = std::move(changed);
        return;
    }
    // A reader whose subscription ended for good: opened anew.
    close();
    auto stream = subscribeTo(socketPath_);
    if (!stream) {
        Log::general.error("cannot follow the desktop's changes: " + printed(stream.error()));
        return;
    }
    auto reader = std::make_shared<Reader>();
    if (!reader->wake) {
        Log::general.error("cannot follow the desktop's changes: no eventfd");
        return;
    }
    reader->changed = std::move(changed);
    reader->open = true;
    reader->thread = std::thread(&Reader::run, reader, std::move(stream).value(), socketPath_);
    reader_ = std::move(reader);
}

void SwayDesktopChanges::stop() {
    close();
}

void SwayDesktopChanges::close() {
    if (!reader_)
        return;
    reader_->changed = nullptr;
    reader_->stopping = true;
    const uint64_t one = 1;
    (void)!::write(reader_->wake.get(), &one, sizeof one);
    if (reader_->thread.joinable())
        reader_->thread.join();
    reader_.reset();
}

} // namespace vantorel::sway
