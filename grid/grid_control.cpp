#include "grid/grid_control.h"

#include "common/installed.h"
#include "common/log.h"

namespace vantorel {

namespace {

class NoGrid final : public GridControl {
  public:
    void show() override { Log::general.error("Grid asked to show, but there is no window"); }
};

NoGrid noGrid;
Installed<GridControl> installed{&noGrid};

} // namespace

GridControl& gridControl() {
    return installed.get();
}

void installGridControl(GridControl* control) {
    installed.install(control);
}

} // namespace vantorel
