#include "grid/grid_model.h"

#include "common/log.h"
#include "common/notify.h"
#include "mover/move_queue.h"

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

} // namespace vantorel
