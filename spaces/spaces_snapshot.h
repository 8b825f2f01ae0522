#pragma once
// What the picker and the Grid both show: every display with its Spaces, the
// windows on each Space and the active Space, read afresh by refresh().
// Observable; main thread only.

#include "common/observable.h"
#include "spaces/space_model.h"
#include "spaces/window_enum.h"

#include <vector>

namespace vantorel {

class SpacesSnapshot : public ObservableModel {
  public:
    // The published properties notify this very object.
    SpacesSnapshot(const SpacesSnapshot&) = delete;
    SpacesSnapshot& operator=(const SpacesSnapshot&) = delete;

    // Three assignments, each published on its own: displays, windows, active Space.
    // `withNames` false: the window records may lack titles and owner names
    // (a view that only counts windows reads far less).
    void refresh(bool withNames = true);

    Published<std::vector<DisplaySpaces>> displays{[this] { willChange(); }};
    Published<WindowsBySpace> windowsBySpace{[this] { willChange(); }};
    Published<CGSSpaceID> activeSpace{[this] { willChange(); }, 0};

    // The windows on `space`; empty for a Space without windows.
    const std::vector<WindowRecord>& windowsOn(CGSSpaceID space) const;

  protected:
    SpacesSnapshot() = default;
    ~SpacesSnapshot() = default;
};

} // namespace vantorel
