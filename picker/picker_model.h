#pragma once
// What the Space picker shows, and its one action: sending the window fixed
// at opening to the Space the user picks. Observable: a view redraws from it.
// Main thread only; completions of moves come back there.

#include "spaces/spaces_snapshot.h"
#include "spaces/window_source.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantorel {

class PickerModel : public SpacesSnapshot, public std::enable_shared_from_this<PickerModel> {
  public:
    // Shared, so that a move's completion can hold the model weakly.
    static std::shared_ptr<PickerModel> create();

    // A fresh snapshot of displays, windows (without names: the picker only
    // counts them) and the active Space, and the window a pick moves:
    // `forced`, else the focused window.
    void capture(std::optional<FocusedWindow> forced);
    // capture() in two steps, for a view built while the window server
    // answers: everything but the windows is read and published now; the
    // returned call reads and publishes the windows (the counts).
    std::function<void()> beginCapture(std::optional<FocusedWindow> forced);
    // Hands the captured window and `spaceID` to the move queue; returns at once.
    // `follow`: then the Space is shown with the window focused (MoveQueue::moveAndFollow).
    void pick(CGSSpaceID spaceID, bool follow = false);

    // Published after the snapshot's three; each assignment tells the observers first.
    Published<std::optional<FocusedWindow>> focused{[this] { willChange(); }};
    Published<std::optional<std::string>> errorText{[this] { willChange(); }};

  private:
    PickerModel() = default;
    // The window a pick moves: `forced`, else the focused window; or the error line.
    void captureFocused(std::optional<FocusedWindow> forced);
};

} // namespace vantorel
