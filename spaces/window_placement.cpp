/*
 * Supplies the default WindowPlacement, which places nothing, as the fallback for
 * windowPlacement().
 */
#include "spaces/window_placement.h"

#include "common/installed.h"

namespace vantorel {

namespace {

// Windows place themselves.
class SelfPlacement final : public WindowPlacement {
  public:
    bool placesWindows() const override { return false; }
    // Answering failed rather than notShown makes placeOnceMapped() stop after one try.
    Outcome placeAtPointer(const std::string&, const Where&) override { return Outcome::failed; }
    Outcome placeCentred(const std::string&, int, int) override { return Outcome::failed; }
};

SelfPlacement fallback;

} // namespace

VANTOREL_SEAM_SLOT(WindowPlacement, windowPlacement, installWindowPlacement, &fallback)

} // namespace vantorel
