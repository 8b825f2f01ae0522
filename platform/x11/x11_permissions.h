#pragma once
// The permission seam on X11. Any client of the X server may read the window
// list, grab keys and watch clicks, so both permissions count as granted
// exactly when the X connection works; there is never a prompt to show.

#include "platform/x11/connection.h"
#include "services/permission_prompts.h"

namespace vantorel::x11 {

class X11Permissions final : public Permissions {
  public:
    // Uses `conn` when given, else the process's shared connection.
    explicit X11Permissions(Connection* conn = nullptr) : conn_(conn) {}

    bool isProcessTrusted(bool prompt) override;
    bool preflightListenEventAccess() override;
    bool requestListenEventAccess() override;

  private:
    // A round trip: a connection the server has dropped may not know it yet.
    bool connectionWorks() const;
    ConnectionRef conn_;
};

} // namespace vantorel::x11
