#include "services/permission_prompts.h"

#include "common/installed.h"
#include "common/log.h"

namespace vantorel {

namespace {

// No host to ask: nothing is granted.
class NoPermissions final : public Permissions {
  public:
    bool isProcessTrusted(bool) override { return false; }
    bool preflightListenEventAccess() override { return false; }
    bool requestListenEventAccess() override { return false; }
};

NoPermissions noPermissions;

} // namespace

VANTOREL_SEAM_SLOT(Permissions, permissions, installPermissions, &noPermissions)

void PermissionPrompts::request() {
    Permissions& host = permissions();
    const bool trusted = host.isProcessTrusted(/*prompt=*/true);
    // Prompt only when the preflight says no.
    const bool listening = host.preflightListenEventAccess() || host.requestListenEventAccess();
    // Both prompts are up before either line is logged.
    if (!trusted)
        Log::general.error(
            "Accessibility not granted; asked macOS to prompt (relaunch VNT after allowing)");
    if (!listening)
        Log::general.error(
            "Input Monitoring not granted; asked macOS to prompt (relaunch VNT after allowing)");
}

} // namespace vantorel
