// The permission seam on X11: granted exactly while the X connection works.

#include "platform/x11/x11_permissions.h"
#include "test_desktop.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

void expectGrants(x11::X11Permissions& permissions, bool granted) {
    EXPECT_EQ(permissions.isProcessTrusted(true), granted);
    EXPECT_EQ(permissions.preflightListenEventAccess(), granted);
    EXPECT_EQ(permissions.requestListenEventAccess(), granted);
}

TEST(X11Permissions, GrantedOnTheDesktopRefusedOnceItIsGone) {
    auto desktop = std::make_unique<TestDesktop>();
    auto conn = x11::Connection::open(desktop->display().c_str());
    ASSERT_TRUE(conn);
    x11::X11Permissions permissions(conn.get());
    expectGrants(permissions, true);

    // The connection still looks fine until it is used.
    desktop.reset();
    expectGrants(permissions, false);
}

TEST(X11Permissions, RefusedWithoutADisplay) {
    ::unsetenv("DISPLAY");
    x11::X11Permissions permissions; // the shared connection, which cannot open
    expectGrants(permissions, false);
}

} // namespace
} // namespace vantorel::test
