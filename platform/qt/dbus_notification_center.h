#pragma once
// The notification-center seam over org.freedesktop.Notifications on D-Bus.
//
// "Allowed" (status authorized) means a service owns the name on the bus or
// the bus can activate one; otherwise the status is denied. Authorization
// has nothing to ask on this bus: it is granted exactly when allowed.
//
// Notifications carry app name "Vantorel", no icon, actions or hints, the
// server's default time-out and replaces_id 0, so none ever replaces another;
// the request identifier stays on our side. The body is sent as text: where
// the server takes body markup (or does not say), "&", "<" and ">" are sent as
// entities. A failed call's D-Bus error
// ("name: message") is the add completion's error.
//
// Any thread may call. On the application object's thread the calls are
// asynchronous and complete through its event loop; other threads may have no
// event loop, so there the call blocks for the reply, bounded by a time-out,
// and completes on the calling thread.

#include "common/notify.h"

#include <QDBusConnection>
#include <QString>
#include <string>

namespace vantorel::qt {

class DBusNotificationCenter final : public Notify::NotificationCenter {
  public:
    // The session bus.
    DBusNotificationCenter();
    // The bus at `busAddress` (such as "unix:path=/tmp/bus"), on a connection of our own.
    explicit DBusNotificationCenter(const std::string& busAddress);
    ~DBusNotificationCenter() override;
    DBusNotificationCenter(const DBusNotificationCenter&) = delete;
    DBusNotificationCenter& operator=(const DBusNotificationCenter&) = delete;

    void requestAuthorization(AuthCompletion completion) override;
    void getSettings(SettingsCompletion completion) override;
    void add(const std::string& identifier, const std::string& title, const std::string& body,
             AddCompletion completion) override;

  private:
    QString ownConnection_; // empty for the shared session bus
    QDBusConnection bus_;
};

} // namespace vantorel::qt
