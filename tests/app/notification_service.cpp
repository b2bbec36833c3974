/*
 * Answers desktop notification calls over D-Bus and records them for a test to inspect. Once the
 * constructor has registered the object and taken the name, incoming calls reach handleMessage,
 * which stores notifications and replies with their ids. InvokeAction sends a signal the other
 * way. The connection name is fixed, so one instance should exist at a time.
 */
#include "notification_service.h"

#include <QDBusArgument>
#include <QDBusMessage>

namespace {

const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kConnection = QStringLiteral("veltrane-test-notifications");

}  // namespace

NotificationService::NotificationService(const QString& address)
    : bus_(QDBusConnection::connectToBus(address, kConnection)) {
    // The object is registered before the name is taken, so a caller that sees the name finds it
    // ready. A failed step skips the rest and leaves registered_ false.
    registered_ = bus_.isConnected() && bus_.registerVirtualObject(kPath, this) &&
                  bus_.registerService(kName);
}

NotificationService::~NotificationService() {
    bus_.unregisterService(kName);
    bus_.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(kConnection);
}

void NotificationService::InvokeAction(uint id, const QString& key) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kName, QStringLiteral("ActionInvoked"));
    signal << id << key;
    bus_.send(signal);
}

bool NotificationService::handleMessage(const QDBusMessage& message,
                                        const QDBusConnection& connection) {
    // Counted before the member is examined, so calls answered with an error count too.
    ++calls_;
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    if (member == QLatin1String("GetCapabilities")) {
        const QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"),
                                       QStringLiteral("body-markup")};
        return connection.send(message.createReply(QVariant(capabilities)));
    }
    if (member == QLatin1String("Notify") && arguments.size() == 8) {
        Shown shown;
        // Entries are not removed, so ids run 1, 2, 3 and notification n sits at index n - 1.
        shown.id = static_cast<uint>(shown_.size() + 1);
        shown.appName = arguments[0].toString();
        shown.appIcon = arguments[2].toString();
        shown.summary = arguments[3].toString();
        shown.body = arguments[4].toString();
        shown.actions = arguments[5].toStringList();
        // A map arrives still marshalled as a QDBusArgument, hence the cast.
        shown.hints = qdbus_cast<QVariantMap>(arguments[6]);
        shown_.push_back(shown);
        return connection.send(message.createReply(QVariant(shown.id)));
    }
    // Also reached by a Notify without exactly eight arguments; replying spares the caller a
    // timeout.
    return connection.send(message.createErrorReply(
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member));
}

QString NotificationService::introspect(const QString& /*path*/) const {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Notifications\">"
        "<method name=\"GetCapabilities\"><arg direction=\"out\" type=\"as\"/></method>"
        "<method name=\"Notify\">"
        "<arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"u\"/>"
        "<arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
        "<arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"as\"/>"
        "<arg direction=\"in\" type=\"a{sv}\"/><arg direction=\"in\" type=\"i\"/>"
        "<arg direction=\"out\" type=\"u\"/></method>"
        "<signal name=\"ActionInvoked\"><arg type=\"u\"/><arg type=\"s\"/></signal>"
        "</interface>");
}
