#include "grid/grid_model.h"

#include "common/log.h"
#include "common/main_queue.h"
#include "common/notify.h"
#include "mover/move_queue.h"
#include "spaces/desktop_changes.h"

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
    desktopChanges().start([weak] {
        if (auto model = weak.lock())
            model->changeSeen();
    });
}

void GridModel::unfollow() {
    if (!following_)
        return;
    following_ = false;
    desktopChanges().stop();
}

// A burst of changes (a window manager sets several properties per move, a
// closed window changes the client list and the stacking) costs one refresh,
// run once the events at hand have all been handled.
void GridModel::changeSeen() {
    if (!following_ || refreshPending_)
        return;
    refreshPending_ = true;
    std::weak_ptr<GridModel> weak = weak_from_this();
    mainQueue().post([weak] {
        auto model = weak.lock();
        if (!model)
            return;
        model->refreshPending_ = false;
        if (model->following_)
            model->refresh();
    });
}

} // namespace vantorel
