/*
 * Reads and flips the app's launch-at-login registration through an installable LoginItemService.
 * toggle() takes the current status, runs the opposite operation and logs the outcome, adding a
 * notification on failure. With the fallback service in place, isEnabled() is false and toggle()
 * ends in the failure notice.
 */
#include "services/login_item.h"

#include "common/app_info.h"
#include "common/installed.h"
#include "common/log.h"
#include "common/notify.h"
#include "services/login_item_service.h"

#include <string>

namespace vantorel {

namespace {

class MissingLoginItemService final : public LoginItemService {
  public:
    LoginItemStatus status() override { return LoginItemStatus::notFound; }
    Status<LoginItemError> registerApp() override { return missing(); }
    Status<LoginItemError> unregisterApp() override { return missing(); }

  private:
    // Shared by both operations; toggle() puts this description in the log and the notification.
    static Failed<LoginItemError> missing() {
        return Failed{LoginItemError{"no login-item service is available"}};
    }
};

MissingLoginItemService missingService;

} // namespace

const char* toString(LoginItemStatus status) {
    switch (status) {
    case LoginItemStatus::notRegistered:
        return "notRegistered";
    case LoginItemStatus::enabled:
        return "enabled";
    case LoginItemStatus::requiresApproval:
        return "requiresApproval";
    case LoginItemStatus::notFound:
        return "notFound";
    }
    // Reached only by a value that matches no case above, such as one cast from an integer.
    return "unknown";
}

VANTOREL_SEAM_SLOT(LoginItemService, loginItemService, installLoginItemService, &missingService)

namespace LoginItem {

bool isEnabled() {
    // A registration still waiting for approval counts as off.
    return loginItemService().status() == LoginItemStatus::enabled;
}

void toggle() {
    LoginItemService& service = loginItemService();
    // Kept from before the call, since the status may change with it and the log branch below must
    // know which operation ran. With requiresApproval this is false, so toggling registers again.
    const bool unregistering = service.status() == LoginItemStatus::enabled;
    const Status<LoginItemError> outcome =
        unregistering ? service.unregisterApp() : service.registerApp();
    if (!outcome) {
        Log::general.error("LoginItem toggle failed: " + outcome.error().description);
        Notify::show(kProductName, "Launch at Login change failed: " + outcome.error().description);
        return;
    }
    if (unregistering) {
        Log::general.info("LoginItem: unregistered");
    } else {
        // Read again: a registration can still wait for the user's approval.
        Log::general.info(std::string("LoginItem: registered (status=") +
                          toString(service.status()) + ")");
    }
}

} // namespace LoginItem

} // namespace vantorel
