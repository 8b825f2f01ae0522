#pragma once
// What the picker's openers (the hot key, the title-bar click) call: the
// picker panel, installed by the application. Until then the calls only log,
// so the openers stay testable without a panel. Main thread only.

#include "spaces/window_source.h"

#include <optional>

namespace vantorel {

class PickerControl {
  public:
    virtual ~PickerControl() = default;
    // Closes the picker when it is shown, opens it for the focused window otherwise.
    virtual void toggle() = 0;
    // Replaces any open picker by a new one; `forced` is the window to move
    // instead of the focused one.
    virtual void open(std::optional<FocusedWindow> forced) = 0;
};

PickerControl& pickerControl();
// Null restores the default. The caller keeps `control` alive.
void installPickerControl(PickerControl* control);

} // namespace vantorel
