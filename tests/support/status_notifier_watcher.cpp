// status-notifier-watcher: a minimal org.kde.StatusNotifierWatcher with a
// host, on the session bus of $DBUS_SESSION_BUS_ADDRESS. Tray icons then
// register as StatusNotifierItems and export their menus over
// com.canonical.dbusmenu, where a test can read them. Prints "ready" once it
// owns the name, then one line per registered item: its bus name and path.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <cstdio>

namespace {

// Both the bus name main() claims and the interface handleMessage() accepts; introspect() spells
// it out again and must agree.
constexpr const char* kInterface = "org.kde.StatusNotifierWatcher";

// As a virtual object it receives raw messages, so it matches members by hand and sends each reply
// itself. Returning true tells QtDBus the message was dealt with; false leaves it unhandled, as
// for a property Set.
class Watcher final : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override {
        return R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface>
)";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (message.interface() == "org.freedesktop.DBus.Properties") {
            // Get passes the interface first and the property second. A missing argument gives an
            // empty name rather than a crash, which GetAll relies on, having only one.
            const QString name = message.arguments().value(1).toString();
            if (member == "Get") {
                // Get must answer with a D-Bus variant, so the value is wrapped; in GetAll the map
                // type already makes its values variants.
                connection.send(
                    message.createReply(QVariant::fromValue(QDBusVariant(value(name)))));
                return true;
            }
            if (member == "GetAll") {
                QVariantMap all;
                for (const char* n : {"RegisteredStatusNotifierItems",
                                      "IsStatusNotifierHostRegistered", "ProtocolVersion"})
                    all.insert(n, value(n));
                connection.send(message.createReply(all));
                return true;
            }
            return false;
        }
        if (message.interface() == kInterface && member == "RegisterStatusNotifierItem") {
            // The argument is a bus name or, for some clients, an object path.
            QString service = message.arguments().value(0).toString();
            QString path = "/StatusNotifierItem";
            // A bus name `:1.5` is listed as `:1.5/StatusNotifierItem`. A path `/a/b` sent by
            // `:1.7` becomes `:1.7/a/b`, with the sender's own name filled in.
            if (service.startsWith('/')) {
                path = service;
                service = message.service();
            }
            items_ << service + path;
            std::printf("%s %s\n", qPrintable(service), qPrintable(path));
            // Into a pipe stdout is buffered in blocks, so without the flush a waiting test would
            // not see the line.
            std::fflush(stdout);
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == kInterface && member == "RegisterStatusNotifierHost") {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

  private:
    // The host counts as registered from the start, so RegisterStatusNotifierHost has no state to
    // change. An unknown name gives an invalid QVariant.
    QVariant value(const QString& name) const {
        if (name == "IsStatusNotifierHostRegistered")
            return true;
        if (name == "ProtocolVersion")
            return 0;
        if (name == "RegisteredStatusNotifierItems")
            return items_;
        return {};
    }
    QStringList items_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher;
    // The object goes up before the name is claimed, so a client that sees the name appear finds
    // the object there.
    if (!bus.registerVirtualObject("/StatusNotifierWatcher", &watcher) ||
        !bus.registerService(kInterface)) {
        std::fprintf(stderr, "status-notifier-watcher: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
