#pragma once
// The login-item seam: the host's start-at-login mechanism for this
// application (XDG autostart on Linux: platform/linux/xdg_autostart.h).

#include "common/result.h"

#include <string>

namespace vantorel {

// Raw values as the login-item service reports them; only `enabled` counts as on.
enum class LoginItemStatus : int {
    notRegistered = 0,
    enabled = 1,
    requiresApproval = 2,
    notFound = 3
};

// "notRegistered", "enabled", ...
const char* toString(LoginItemStatus status);

struct LoginItemError {
    // Readable by the user, as in "could not write /path: Permission denied".
    std::string description;
    bool operator==(const LoginItemError&) const = default;
};

class LoginItemService {
  public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() = 0;
    virtual Status<LoginItemError> registerApp() = 0;
    virtual Status<LoginItemError> unregisterApp() = 0;
};

LoginItemService& loginItemService();
// Null restores the default, a service that is not there (status notFound,
// every change fails). The caller keeps `service` alive.
void installLoginItemService(LoginItemService* service);

} // namespace vantorel
