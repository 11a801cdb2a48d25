#pragma once

#include "platform/DesktopNotifier.h"

#include <QString>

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
    bool listening_ = false;
    // The server's id of the notification shown last; 0 = none, which asks
    // for a new one.
    uint lastId_ = 0;
};
