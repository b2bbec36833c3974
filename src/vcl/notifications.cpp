#include "vcl/notifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <map>

namespace vcl {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Clicking the notification itself; the second key is a button of its own.
const QString kClickKey = QStringLiteral("default");
const QString kButtonKey = QStringLiteral("open");

// The actions of notifications still on show, by the id the service gave
// each, run when the person picks one.
class NotificationActions : public QObject {
    Q_OBJECT

  public:
    explicit NotificationActions(QDBusConnection bus) : QObject(QCoreApplication::instance()) {
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(ActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(Closed(uint, uint)));
    }

    void Remember(uint id, std::function<void()> action) { actions_[id] = std::move(action); }

  private Q_SLOTS:
    void ActionInvoked(uint id, const QString& key) {
        const auto found = actions_.find(id);
        if (found == actions_.end() || (key != kClickKey && key != kButtonKey)) {
            return;
        }
        const std::function<void()> action = std::move(found->second);
        actions_.erase(found);
        action();
    }

    void Closed(uint id, uint /*reason*/) { actions_.erase(id); }

  private:
    std::map<uint, std::function<void()>> actions_;
};

NotificationActions& Actions(const QDBusConnection& bus) {
    static auto* actions = new NotificationActions(bus);
    return *actions;
}

QDBusMessage NotifyCall(const TNotification& notification, bool bodyIsMarkup) {
    QStringList actions;
    if (!notification.ActionLabel.empty() && notification.OnAction) {
        const QString label = QString::fromStdString(notification.ActionLabel);
        actions = {kClickKey, label, kButtonKey, label};
    }
    // The desktop entry lets the service show the program's name and icon.
    const QString desktopId = QGuiApplication::desktopFileName();
    QVariantMap hints;
    if (!desktopId.isEmpty()) {
        hints.insert(QStringLiteral("desktop-entry"), desktopId);
    }
    // A folder may be called "Tom & Jerry"; a service that reads markup
    // must see that as text.
    QString body = QString::fromStdString(notification.AlertBody);
    if (bodyIsMarkup) {
        body = body.toHtmlEscaped();
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QCoreApplication::applicationName() << uint{0} << desktopId
         << QString::fromStdString(notification.Title) << body << actions << hints
         << int{-1};  // the service decides how long it stays
    return call;
}

// Calls the service and hands its answer to done on this thread; an error
// answer (no service runs) is never handed on.
template <class Reply, class Done>
void CallService(QDBusConnection bus, const QDBusMessage& call, QObject* context, Done done) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<Reply> reply = *finished;
                         finished->deleteLater();
                         if (reply.isValid()) {
                             done(reply.value());
                         }
                     });
}

}  // namespace

void PresentNotification(TNotification notification) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    NotificationActions& actions = Actions(bus);
    const QDBusMessage askCapabilities = QDBusMessage::createMethodCall(
        kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    CallService<QStringList>(
        bus, askCapabilities, &actions,
        [bus, &actions, notification = std::move(notification)](const QStringList& capabilities) {
            const bool markup = capabilities.contains(QStringLiteral("body-markup"));
            CallService<uint>(bus, NotifyCall(notification, markup), &actions,
                              [&actions, action = notification.OnAction](uint id) {
                                  if (action) {
                                      actions.Remember(id, action);
                                  }
                              });
        });
}

}  // namespace vcl

#include "notifications.moc"
