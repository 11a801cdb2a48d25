#pragma once

#include "watcher/core/DisplayState.h"

#include <QObject>

#include <memory>
#include <string>

class GlobalHotkeys;
class SoundPlayer;
class TrayIcon;

// The watcher's notification channels on the desktop: the tray icon, the
// two global hotkeys and the new-mail sound. It shows what it is told; the
// main window connects the tray's clicks and the hotkeys' presses.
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

    TrayIcon& Tray() { return *tray_; }
    GlobalHotkeys& Hotkeys() { return *hotkeys_; }

private:
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<GlobalHotkeys> hotkeys_;
    std::unique_ptr<SoundPlayer> sound_;
};
