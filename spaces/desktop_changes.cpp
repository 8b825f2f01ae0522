/*
 * Supplies the default for the desktop-changes seam: start() drops its callback, so nothing is
 * reported until a real watcher is installed.
 */
#include "spaces/desktop_changes.h"

#include "common/installed.h"

namespace vantorel {

namespace {

class NoDesktopChanges final : public DesktopChanges {
  public:
    void start(std::function<void(const DesktopChange&)>) override {}
    void stop() override {}
};

NoDesktopChanges noDesktopChanges;

} // namespace

VANTOREL_SEAM_SLOT(DesktopChanges, desktopChanges, installDesktopChanges, &noDesktopChanges)

} // namespace vantorel
