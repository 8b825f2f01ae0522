#include "grid/grid_model.h"

#include "common/log.h"
#include "common/main_queue.h"
#include "common/notify.h"
#include "mover/move_queue.h"
#include "spaces/desktop_changes.h"

#include <algorithm>
#include <optional>

namespace vantorel {

std::shared_ptr<GridModel> GridModel::create() {
    return std::shared_ptr<GridModel>(new GridModel());
}

void GridModel::move(CGWindowID windowID, CGSSpaceID toSpace) {
    std::weak_ptr<GridModel> weak = weak_from_this();
    moveQueue().move(windowID, toSpace, [weak](std::optional<MoveError> error) {
        if (error) {
            const std::string text = error->description();
            Notify::reportFailure(Log::general, "Grid.move failed: " + text,
                                  "Grid move failed: " + text);
        }
        if (auto model = weak.lock())
            model->refresh();
    });
}

GridModel::~GridModel() {
    if (following_)
        desktopChanges().stop();
}

void GridModel::follow() {
    if (following_)
        return;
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
    if (change.kind == DesktopChange::Kind::windowSpaces && !refreshPending_) {
        if (std::find(moved_.begin(), moved_.end(), change.window) == moved_.end())
            moved_.push_back(change.window);
    } else {
        refreshPending_ = true;
        moved_.clear();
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
    std::vector<CGWindowID> moved = std::move(moved_);
    updatePending_ = refreshPending_ = false;
    moved_.clear();
    if (!following_)
        return;
    // Past a handful of windows one batched read of all is cheaper.
    constexpr std::size_t kMostReadAlone = 16;
    if (refreshAll || moved.size() > kMostReadAlone || !refreshSpacesOf(moved))
        refresh();
}

} // namespace vantorel
