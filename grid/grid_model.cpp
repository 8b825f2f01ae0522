#include "grid/grid_model.h"

#include "common/log.h"
#include "common/main_queue.h"
#include "common/notify.h"
#include "mover/move_queue.h"
#include "spaces/desktop_changes.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace vantorel {

std::shared_ptr<GridModel> GridModel::create() {
    return std::shared_ptr<GridModel>(new GridModel());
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
    desktopChanges().stop();
}

// A burst of changes (a window manager sets several properties per move, a
// closed window changes the client list and the stacking) costs one update,
// run once the events at hand have all been handled.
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
    if (updatePending_)
        return;
    updatePending_ = true;
    std::weak_ptr<GridModel> weak = weak_from_this();
    mainQueue().post([weak] {
        if (auto model = weak.lock())
            model->update();
    });
}

void GridModel::update() {
    const bool refreshAll = refreshPending_;
    const WindowChanges changes = std::exchange(windowChanges_, {});
    updatePending_ = refreshPending_ = false;
    if (!following_)
        return;
    // Past a handful of windows one batched read of all is cheaper. Those
    // gone cost no read.
    constexpr std::size_t kMostReadAlone = 16;
    if (refreshAll ||
        changes.moved.size() + changes.renamed.size() + changes.added.size() > kMostReadAlone ||
        !refreshWindowsOf(changes))
        refresh();
}

} // namespace vantorel
