#include "grid/grid_model.h"

#include "common/log.h"
#include "common/main_queue.h"
#include "common/notify.h"
#include "common/serial_queue.h"
#include "mover/move_queue.h"
#include "spaces/desktop_changes.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace vantorel {

using namespace std::chrono_literals;

GridPacing GridPacing::background() {
    GridPacing pacing;
    // The truth shows soon after a burst ends; a storm is read about ten times a second.
    pacing.quiet = 10ms;
    pacing.ceiling = 100ms;
    pacing.after = [](std::chrono::milliseconds delay, std::function<void()> work) {
        asyncAfter(delay,
                   [work = std::move(work)]() mutable { mainQueue().post(std::move(work)); });
    };
    pacing.away = [](std::function<void()> read, std::function<void()> then) {
        // Never destroyed: a read still waiting on the window system at exit is not waited for.
        static SerialQueue* reads = new SerialQueue("grid reads");
        reads->async([read = std::move(read), then = std::move(then)]() mutable {
            read();
            mainQueue().post(std::move(then));
        });
    };
    return pacing;
}

GridPacing GridPacing::immediate() {
    GridPacing pacing;
    pacing.after = [](std::chrono::milliseconds, std::function<void()> work) {
        mainQueue().post(std::move(work));
    };
    pacing.away = [](std::function<void()> read, std::function<void()> then) {
        read();
        then();
    };
    return pacing;
}

std::shared_ptr<GridModel> GridModel::create(GridPacing pacing) {
    return std::shared_ptr<GridModel>(new GridModel(std::move(pacing)));
}

void GridModel::move(CGWindowID windowID, CGSSpaceID toSpace, bool follow) {
    std::weak_ptr<GridModel> weak = weak_from_this();
    auto done = [weak](std::optional<MoveError> error) {
        if (error) {
            const std::string text = error->description();
            Notify::reportFailure(Log::general, "Grid.move failed: " + text,
                                  "Grid move failed: " + text);
        }
        if (auto model = weak.lock())
            model->refresh();
    };
    if (follow)
        moveQueue().moveAndFollow(windowID, toSpace, std::move(done));
    else
        moveQueue().move(windowID, toSpace, std::move(done));
}

void GridModel::moveToNumber(CGWindowID windowID, int n) {
    const std::vector<CGSSpaceID> ordinal = SpaceManager::ordinalSpaceIDs(displays.get());
    if (n < 1 || static_cast<std::size_t>(n) > ordinal.size()) {
        const std::string text = "there are only " + std::to_string(ordinal.size()) + " Spaces";
        Notify::reportFailure(Log::general, "Grid.move failed: " + text,
                              "Grid move failed: " + text);
        return;
    }
    move(windowID, ordinal[static_cast<std::size_t>(n - 1)]);
}

GridModel::~GridModel() {
    if (following_)
        desktopChanges().stop();
}

void GridModel::follow() {
    // Asked again while following: the window system may have lost the
    // subscription for good (start() opens it again; one open is kept).
    following_ = true;
    std::weak_ptr<GridModel> weak = weak_from_this();
    desktopChanges().start([weak](const DesktopChange& change) {
        if (auto model = weak.lock())
            model->changeSeen(change);
    });
}

void GridModel::unfollow() {
    if (!following_)
        return;
    following_ = false;
    changesPending_ = refreshPending_ = false;
    windowChanges_ = {};
    desktopChanges().stop();
}

// A burst of changes (a window manager sets several properties per move, a
// closed window changes the client list and the stacking; a storm of renames)
// costs one update, begun once the burst has been quiet a while.
void GridModel::changeSeen(const DesktopChange& change) {
    if (!following_)
        return;
    using Kind = DesktopChange::Kind;
    std::vector<CGWindowID>* windows = nullptr;
    switch (change.kind) {
    case Kind::windowSpaces:
        windows = &windowChanges_.moved;
        break;
    case Kind::windowTitle:
        windows = &windowChanges_.renamed;
        break;
    case Kind::windowAdded:
        windows = &windowChanges_.added;
        break;
    case Kind::windowGone:
        windows = &windowChanges_.gone;
        break;
    case Kind::anything:
        break;
    }
    if (!windows) {
        refreshPending_ = true;
        windowChanges_ = {};
    } else if (!refreshPending_ &&
               std::find(windows->begin(), windows->end(), change.window) == windows->end()) {
        windows->push_back(change.window);
    }
    const Clock::TimePoint now = clock().now();
    if (!std::exchange(changesPending_, true))
        firstChange_ = now;
    lastChange_ = now;
    if (!wakePending_ && !reading_)
        wakeAfter(pacing_.quiet);
}

void GridModel::wakeAfter(std::chrono::milliseconds delay) {
    wakePending_ = true;
    std::weak_ptr<GridModel> weak = weak_from_this();
    pacing_.after(delay, [weak] {
        if (auto model = weak.lock())
            model->woken();
    });
}

void GridModel::woken() {
    wakePending_ = false;
    if (!following_ || !changesPending_ || reading_)
        return;
    const Clock::TimePoint now = clock().now();
    const auto left =
        std::min(pacing_.quiet - (now - lastChange_), pacing_.ceiling - (now - firstChange_));
    if (left > Clock::TimePoint::duration::zero()) {
        wakeAfter(std::chrono::ceil<std::chrono::milliseconds>(left));
        return;
    }
    update();
}

void GridModel::update() {
    const bool refreshAll = refreshPending_;
    WindowChanges changes = std::exchange(windowChanges_, {});
    changesPending_ = refreshPending_ = false;
    ++updatesBegun_;
    // Past a handful of windows one batched read of all is cheaper. Those
    // gone cost no read.
    constexpr std::size_t kMostReadAlone = 16;
    if (refreshAll ||
        changes.moved.size() + changes.renamed.size() + changes.added.size() > kMostReadAlone) {
        readAll();
        return;
    }
    reading_ = true;
    const uint64_t from = windowsPublished();
    auto updated = std::make_shared<std::optional<Windows>>();
    std::weak_ptr<GridModel> weak = weak_from_this();
    pacing_.away(
        [updated, windows = publishedWindows(), changes = std::move(changes)]() mutable {
            *updated = readWindowsOf(std::move(windows), changes);
        },
        [weak, updated, from] {
            auto model = weak.lock();
            if (!model)
                return;
            if (model->following_ && !*updated) {
                model->readAll(); // only a refresh can place them
                return;
            }
            // Windows published since (a refresh) were read after these changes.
            if (model->following_ && from == model->windowsPublished())
                model->publish(std::move(**updated));
            model->readDone();
        });
}

void GridModel::readAll() {
    reading_ = true;
    const uint64_t from = windowsPublished();
    auto reading = std::make_shared<Reading>();
    std::weak_ptr<GridModel> weak = weak_from_this();
    pacing_.away([reading] { *reading = read(true); },
                 [weak, reading, from] {
                     auto model = weak.lock();
                     if (!model)
                         return;
                     if (model->following_ && from == model->windowsPublished())
                         model->publish(std::move(*reading));
                     model->readDone();
                 });
}

// Changes seen meanwhile: the next update, as soon as the pacing allows.
void GridModel::readDone() {
    reading_ = false;
    if (!wakePending_)
        woken();
}

} // namespace vantorel
