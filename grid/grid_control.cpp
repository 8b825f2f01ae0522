/*
 * Provides the default GridControl; it holds no state, so one static object can serve until a
 * window is installed.
 */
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

} // namespace

VANTOREL_SEAM_SLOT(GridControl, gridControl, installGridControl, &noGrid)

} // namespace vantorel
