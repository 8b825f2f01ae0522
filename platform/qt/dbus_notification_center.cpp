/*
 * Talks to the desktop's notification server in chains of up to two D-Bus calls, the second sent
 * from the handler of the first. Authorization and settings both run probe(), which questions the
 * bus itself; add() asks the server what it can show and then sends the notification to suit. The
 * handlers carry their own copy of the connection and never touch the center, so a reply may
 * arrive after the center is gone.
 */
#include "platform/qt/dbus_notification_center.h"

#include "common/app_info.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <optional>

namespace vantorel::qt {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
// A notification server that has not answered by then is not going to.
constexpr int kTimeoutMs = 5000;

using ReplyHandler = std::function<void(const QDBusMessage& reply)>;

// Sends `message`; `handler` gets the reply or the error message.
void call(const QDBusConnection& bus, const QDBusMessage& message, ReplyHandler handler) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object no event loop would deliver the reply, so that case also
    // blocks below.
    if (app && QThread::currentThread() == app->thread()) {
        // Never block the main thread: the reply comes back through its event loop.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kTimeoutMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [handler = std::move(handler)](QDBusPendingCallWatcher* w) {
                             handler(w->reply());
                             // This runs inside the watcher's own signal, so the watcher, which
                             // has no parent to free it, is deleted later rather than here.
                             w->deleteLater();
                         });
        return;
    }
    // The handler has run by the time this returns. Chained calls wait one after the other, so
    // add() or probe() can hold the calling thread for about twice kTimeoutMs, 10 seconds.
    handler(bus.call(message, QDBus::Block, kTimeoutMs));
}

std::optional<std::string> errorText(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return std::nullopt;
    return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

// The type is tested first because an error can carry its message text as first argument, and
// toBool() takes most non-empty strings for true.
bool firstArgumentIsTrue(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().toBool();
}

// Whether a notification server owns the name or can be activated for it;
// the error is the bus's own, should it fail to answer.
void probe(const QDBusConnection& bus,
           std::function<void(bool allowed, std::optional<std::string> error)> done) {
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService,
                                                           QStringLiteral("NameHasOwner"));
    hasOwner << kService;
    call(bus, hasOwner, [bus, done = std::move(done)](const QDBusMessage& reply) {
        if (firstArgumentIsTrue(reply))
            return done(true, std::nullopt);
        if (auto error = errorText(reply))
            return done(false, error);
        // The bus answered and nobody owns the name. A server may still be started on demand, so
        // the second question decides.
        const QDBusMessage activatable = QDBusMessage::createMethodCall(
            kBusService, kBusPath, kBusService, QStringLiteral("ListActivatableNames"));
        call(bus, activatable, [done](const QDBusMessage& names) {
            if (auto error = errorText(names))
                return done(false, error);
            const bool listed = !names.arguments().isEmpty() &&
                                names.arguments().first().toStringList().contains(kService);
            done(listed, std::nullopt);
        });
    });
}

// The body markup's own characters as entities.
QString markupEscaped(const QString& text) {
    // One pass over the input, so the ampersand of an entity just added is not escaped again: "a<b
    // & c" becomes "a&lt;b &amp; c".
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

// Qt finds connections by name, so a repeated name would make two centers share one connection.
// The counter is atomic so that concurrent callers get different numbers.
QString connectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("vantorel-notifications-%1").arg(counter.fetch_add(1));
}

} // namespace

DBusNotificationCenter::DBusNotificationCenter() : bus_(QDBusConnection::sessionBus()) {}

DBusNotificationCenter::DBusNotificationCenter(const std::string& busAddress)
    : ownConnection_(connectionName()),
      bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress), ownConnection_)) {}

DBusNotificationCenter::~DBusNotificationCenter() {
    // The shared session bus stays open for its other users. A named connection closes once its
    // last copy, such as one held by a waiting handler, is gone.
    if (!ownConnection_.isEmpty())
        QDBusConnection::disconnectFromBus(ownConnection_);
}

void DBusNotificationCenter::requestAuthorization(AuthCompletion completion) {
    probe(bus_,
          [completion = std::move(completion)](bool allowed, std::optional<std::string> error) {
              completion(allowed, std::move(error));
          });
}

void DBusNotificationCenter::getSettings(SettingsCompletion completion) {
    // The bus's error is dropped here: a bus that fails to answer reads as denied.
    probe(bus_, [completion = std::move(completion)](bool allowed, std::optional<std::string>) {
        completion(allowed ? Notify::kStatusAuthorized : Notify::kStatusDenied);
    });
}

void DBusNotificationCenter::add(const std::string&, const std::string& title,
                                 const std::string& body, AddCompletion completion) {
    // A body holds other programs' text (a Space's name, yabai's words): where
    // the server reads markup, it must show that text as written.
    const QDBusMessage capabilities = QDBusMessage::createMethodCall(
        kService, kPath, kService, QStringLiteral("GetCapabilities"));
    // A failed capabilities call is not reported. The notification is still sent, and only the
    // reply to Notify reaches the completion.
    call(bus_, capabilities,
         [bus = bus_, title, body, completion = std::move(completion)](const QDBusMessage& caps) {
             // Unknown capabilities count as markup: escaped text is still readable.
             const bool markup =
                 caps.type() != QDBusMessage::ReplyMessage || caps.arguments().isEmpty() ||
                 caps.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
             const QString text = QString::fromStdString(body);
             QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                                  QStringLiteral("Notify"));
             // D-Bus arguments go by position and exact type, so 0u must stay unsigned and -1 a
             // signed int. Only the body is ever escaped, not the title.
             notify << QString::fromUtf8(kProductName) << 0u << QString()
                    << QString::fromStdString(title) << (markup ? markupEscaped(text) : text)
                    << QStringList() << QVariantMap() << -1;
             call(bus, notify,
                  [completion](const QDBusMessage& reply) { completion(errorText(reply)); });
         });
}

} // namespace vantorel::qt
