#pragma once
// The state behind the Grid window: every display with its Spaces, the
// windows on each Space and the active Space, read afresh on refresh().
// Main thread only.

#include "common/observable.h"
#include "spaces/space_model.h"
#include "spaces/window_enum.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace vantorel {

class GridModel : public ObservableModel, public std::enable_shared_from_this<GridModel> {
  public:
    using WindowsBySpace = std::unordered_map<CGSSpaceID, std::vector<WindowRecord>>;

    // Reads nothing: empty until the first refresh(). Shared so that a move
    // in flight can hold it weakly.
    static std::shared_ptr<GridModel> create();
    // The published properties notify this very object.
    GridModel(const GridModel&) = delete;
    GridModel& operator=(const GridModel&) = delete;

    // Three assignments, each published on its own: displays, windows, active Space.
    void refresh();
    // Starts the move on the move queue and returns; the outcome is reported
    // (failures only) and followed by exactly one refresh, if the model is
    // still alive.
    void move(CGWindowID windowID, CGSSpaceID toSpace);

    Published<std::vector<DisplaySpaces>> displays{[this] { willChange(); }};
    Published<WindowsBySpace> windowsBySpace{[this] { willChange(); }};
    Published<CGSSpaceID> activeSpace{[this] { willChange(); }, 0};

  private:
    GridModel() = default;
};

} // namespace vantorel
