#pragma once
// What the Space picker shows, and its one action: sending the window fixed
// at opening to the Space the user picks. Observable: a view redraws from it.
// Main thread only; completions of moves come back there.

#include "common/observable.h"
#include "spaces/space_model.h"
#include "spaces/window_enum.h"
#include "spaces/window_source.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantorel {

class PickerModel : public ObservableModel, public std::enable_shared_from_this<PickerModel> {
  public:
    using WindowsBySpace = std::unordered_map<CGSSpaceID, std::vector<WindowRecord>>;

    // Shared, so that a move's completion can hold the model weakly.
    static std::shared_ptr<PickerModel> create();

    // A fresh snapshot of displays, windows and the active Space, and the
    // window a pick moves: `forced`, else the focused window.
    void capture(std::optional<FocusedWindow> forced);
    // Hands the captured window and `spaceID` to the move queue; returns at once.
    void pick(CGSSpaceID spaceID);

    // Published in this order; each assignment tells the observers first.
    Published<std::vector<DisplaySpaces>> displays{[this] { willChange(); }};
    Published<WindowsBySpace> windowsBySpace{[this] { willChange(); }};
    Published<CGSSpaceID> activeSpace{[this] { willChange(); }, 0};
    Published<std::optional<FocusedWindow>> focused{[this] { willChange(); }};
    Published<std::optional<std::string>> errorText{[this] { willChange(); }};

  private:
    PickerModel() = default;
};

} // namespace vantorel
