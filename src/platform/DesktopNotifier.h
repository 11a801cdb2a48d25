#pragma once

#include <QObject>

#include <memory>
#include <string>

// Desktop notifications (the freedesktop.org notification service on the
// session bus). Each Show takes the place of the notification shown before
// rather than adding one. Without a session bus or a notification server
// nothing is shown and nothing is said: a notification is an extra, never a
// failure of what caused it.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopNotifier() override = default;

    // Texts as the watcher keeps them (UTF-8, else Big5). `action`: the
    // label of the notification's one button; none when empty. Returns at
    // once, whatever the server does.
    virtual void Show(const std::string& summary, const std::string& body, const std::string& action) = 0;

signals:
    // The button of the notification shown last was pressed.
    void ActionInvoked();
};

std::unique_ptr<DesktopNotifier> CreateDesktopNotifier(QObject* parent = nullptr);
