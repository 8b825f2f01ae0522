#pragma once
// What the Grid's openers (the menu's "Show Grid", a second start) call: the
// Grid window, installed by the application. Until then the call only logs,
// so the openers stay testable without a window. Main thread only.

namespace vantorel {

class GridControl {
  public:
    virtual ~GridControl() = default;
    // Refreshes the Grid and shows it in front, with the keyboard focus.
    virtual void show() = 0;
};

GridControl& gridControl();
// Null restores the default. The caller keeps `control` alive.
void installGridControl(GridControl* control);

} // namespace vantorel
