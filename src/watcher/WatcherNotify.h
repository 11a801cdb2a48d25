#pragma once

#include "watcher/core/DisplayState.h"

#include <QObject>

#include <memory>
#include <string>

class DesktopNotifier;
class GlobalHotkeys;
class SoundPlayer;
class TrayIcon;

// The watcher's notification channels on the desktop: the tray icon, the
// two global hotkeys, the new-mail sound and the desktop notification. It
// shows what it is told; the main window connects the tray's clicks, the
// hotkeys' presses and the notification's button.
class WatcherNotify final : public QObject {
    Q_OBJECT
public:
    explicit WatcherNotify(QObject* parent = nullptr);
    ~WatcherNotify() override;

    // Tray record: shown with tip "Mirla" and `idle` (added or updated), or
    // removed.
    void AfficheTray(bool shown, TrayPicture idle);
    void RemoveTray();
    void SetTrayIcon(TrayPicture picture);
    void SetTrayTip(const std::string& text);
    // Hotkey `id` gives up its key; a non-empty text then takes a new one.
    void RegisterHotKey(int id, const std::string& text);
    void UnregisterHotKeys();
    void PlaySound(const std::string& file);
    // Replaces the previous new-mail notification; its button reads mail.
    void NotifyNewMail(const std::string& summary, const std::string& body);

    TrayIcon& Tray() { return *tray_; }
    DesktopNotifier& Notifier() { return *notifier_; }
    GlobalHotkeys& Hotkeys() { return *hotkeys_; }

private:
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<GlobalHotkeys> hotkeys_;
    std::unique_ptr<SoundPlayer> sound_;
    std::unique_ptr<DesktopNotifier> notifier_;
};
