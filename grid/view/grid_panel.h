#pragma once
// The Grid window: created on the first show(), hidden (never destroyed)
// when the user closes it, and brought back by the next show() with its size
// and position and a fresh model. While shown, the model follows the desktop's
// changes. One per process, with its model.

#include "grid/grid_control.h"
#include "grid/grid_model.h"

#include <memory>

class QWidget;

namespace vantorel {

class GridView;

class GridPanel final : public GridControl {
  public:
    // Created on first use; needs a QApplication. Lives to the end of the process.
    static GridPanel& shared();

    // Starts following the desktop, shows the window (created on first use),
    // raises it and gives it the keyboard focus. The first show refreshes the
    // model and starts the redraw before mapping the window, a later show
    // while the window manager maps it.
    void show() override;

    GridModel& model() { return *model_; }
    // Null until the first show().
    QWidget* window() const { return window_; }
    GridView* view() const { return view_; }

  private:
    GridPanel();

    std::shared_ptr<GridModel> model_;
    QWidget* window_ = nullptr;
    GridView* view_ = nullptr;
};

} // namespace vantorel
