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
Installed<DesktopChanges> installed{&noDesktopChanges};

} // namespace

DesktopChanges& desktopChanges() {
    return installed.get();
}

void installDesktopChanges(DesktopChanges* changes) {
    installed.install(changes);
}

} // namespace vantorel
