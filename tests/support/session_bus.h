#pragma once
// A private D-Bus session bus for tests, with an optional notification server
// (dunst) and a monitor that records every Notify call sent on it.
//
// The bus's configuration lists no service folders, so nothing is ever
// bus-activated: without startNotificationServer() a Notify call fails at once
// with org.freedesktop.DBus.Error.ServiceUnknown. Everything runs from PATH
// (dbus-daemon, dbus-monitor, dbus-send, dunst) and is stopped by pid, in the
// destructor. Not thread-safe: use one SessionBus from one thread.

#include "temp_dir.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantorel::test {

class TestDesktop;

// One org.freedesktop.Notifications.Notify call as the monitor saw it.
struct NotifyCall {
    std::string appName;
    uint32_t replacesId = 0;
    std::string icon, summary, body;
    int32_t expireTimeout = 0;
    // The hints and actions arrays exactly as printed, e.g. "array [\n   ]".
    std::string actions, hints;
};

class SessionBus {
  public:
    // Starts dbus-daemon and waits until it listens; throws std::runtime_error when it fails.
    SessionBus();
    // A session bus someone else runs (GNOME Shell's, whose own notification server answers):
    // only the monitor is ours.
    explicit SessionBus(std::string existingAddress) : address_(std::move(existingAddress)) {}
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const std::string& address() const { return address_; }
    // "DBUS_SESSION_BUS_ADDRESS=<address>", for a child's environment.
    std::string envEntry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

    // Starts dunst on `desktop`'s display and waits (bounded) until it owns
    // org.freedesktop.Notifications. Throws with dunst's log when it does not.
    void startNotificationServer(TestDesktop& desktop);
    // The same in the environment `env` of another desktop (dunst shows on Wayland too).
    void startNotificationServer(const std::vector<std::string>& env);
    // A round trip to the bus: does some connection own `name`?
    bool nameHasOwner(const std::string& name);
    // How many notifications the server shows or keeps waiting; nothing without a server.
    std::optional<uint32_t> serverNotificationCount();

    // Starts dbus-monitor on Notify calls and waits until the bus has made it a monitor.
    void startMonitor();
    // Every Notify call sent so far. Sends a marker call first and waits for the monitor to
    // print it, so that nothing sent before this call is still on its way.
    std::vector<NotifyCall> notifyCalls();

  private:
    void start();
    void shutdown();
    std::optional<std::string> dbusSend(const std::vector<std::string>& args);
    std::string monitorOutput() const;

    TempDir dir_{"vantorel-bus"}; // removed once shutdown() has stopped everything
    std::string address_;
    pid_t daemonPid_ = -1, serverPid_ = -1, monitorPid_ = -1;
    int markers_ = 0;
};

} // namespace vantorel::test
