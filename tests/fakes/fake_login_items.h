#pragma once
// The login-item seam as unit tests drive it.

#include "services/login_item_service.h"

#include <optional>
#include <string>

namespace vantorel::test {

// A service whose status the test sets; a successful register moves it to
// `statusAfterRegister`.
class FakeLoginItemService : public LoginItemService {
  public:
    LoginItemStatus current = LoginItemStatus::notRegistered;
    LoginItemStatus statusAfterRegister = LoginItemStatus::enabled;
    std::optional<std::string> refusal;
    int registers = 0, unregisters = 0;

    LoginItemStatus status() override { return current; }
    Status<LoginItemError> registerApp() override {
        ++registers;
        if (refusal)
            return Failed{LoginItemError{*refusal}};
        current = statusAfterRegister;
        return Unit{};
    }
    Status<LoginItemError> unregisterApp() override {
        ++unregisters;
        if (refusal)
            return Failed{LoginItemError{*refusal}};
        current = LoginItemStatus::notRegistered;
        return Unit{};
    }

    FakeLoginItemService() { installLoginItemService(this); }
    ~FakeLoginItemService() override { installLoginItemService(nullptr); }
};

} // namespace vantorel::test
