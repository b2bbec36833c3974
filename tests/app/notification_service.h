#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

// A desktop's notification service, as small as the tests need: it takes
// the name org.freedesktop.Notifications on the session bus, keeps every
// notification it is asked to show, and can play the person who clicks one
// of its actions.
class NotificationService : public QDBusVirtualObject {
  public:
    struct Shown {
        uint id = 0;
        QString appName;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;  // key, label, key, label, ...
        QVariantMap hints;
    };

    // Connects to the bus at address and takes the service's name.
    explicit NotificationService(const QString& address);
    ~NotificationService() override;

    bool Registered() const { return registered_; }
    const std::vector<Shown>& Notifications() const { return shown_; }
    // How many calls of any kind reached the service.
    int Calls() const { return calls_; }
    // The person clicks the action with this key on notification id.
    void InvokeAction(uint id, const QString& key);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

  private:
    QDBusConnection bus_;
    bool registered_ = false;
    std::vector<Shown> shown_;
    int calls_ = 0;
};
