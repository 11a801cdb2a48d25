#pragma once

#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QString>

#include <optional>

// org.freedesktop.Notifications over QtDBus. Calls are asynchronous: a slow
// or missing server never holds up the window.
class DBusDesktopNotifier final : public DesktopNotifier {
    Q_OBJECT
public:
    using DesktopNotifier::DesktopNotifier;

    void Show(const std::string& summary, const std::string& body, const std::string& action) override;

private slots:
    void OnActionInvoked(uint id, const QString& key);

private:
    struct Notification {
        std::string summary, body, action;
    };
    void Send(QDBusConnection bus, const Notification& n);

    bool listening_ = false;
    // Whether the server reads markup in a body (its "body-markup"
    // capability), asked once before the first notification; one shown
    // meanwhile waits, and only the latest, since each replaces the last.
    enum class Markup { Unknown, Asking, Read, Plain } markup_ = Markup::Unknown;
    std::optional<Notification> waiting_;
    // The server's id of the notification shown last; 0 = none, which asks
    // for a new one.
    uint lastId_ = 0;
};
