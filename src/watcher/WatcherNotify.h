#pragma once

#include "mail/OrnPOP3.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/CheckCycleHost.h"

#include <QObject>
#include <QPoint>

#include <memory>
#include <string>

class GlobalHotkeys;
class QMenu;
class QMouseEvent;
class SoundPlayer;
class TMIRLA;
class TrayIcon;

// The main window's check cycle and notification channels: the POP3 client
// `POP`, the check cycle driving it, the tray icon, the two global hotkeys
// and the new-mail sound. It renders the cycle's decisions through the
// window's own painting and timer operations, and takes the window's
// button, picture, tray and hotkey events.
class WatcherNotify final : public QObject, public CheckCycleHost {
    Q_OBJECT
public:
    explicit WatcherNotify(TMIRLA& window);
    ~WatcherNotify() override;

    TOrnPOP POP;
    CheckCycle Cycle;

    // Tray record: with icon_tray on, tip "Mirla" and the idle icon (added
    // or updated); with it off, the icon is removed.
    void AfficheTray(bool modify);
    void RemoveTray();
    TrayIcon& Tray() { return *tray_; }
    GlobalHotkeys& Hotkeys() { return *hotkeys_; }
    void RegisterHotKey(int id, const std::string& text);
    void UnregisterHotKeys();
    // The new-mail sound, when `wavsnd` is set.
    void PlayNewMailSound();
    // Tray left press and the show/hide hotkey: hide a visible window, show
    // a hidden one.
    void ToggleWindow();

    // ---- CheckCycleHost ----
    void PaintStatus(const std::string& text) override;
    void PaintCount(const std::string& text) override;
    void ShowFlag(bool mail) override;
    void RefreshDisplay() override;
    void SetTrayIcon(TrayPicture picture) override;
    void SetTrayTip(const std::string& text) override;
    bool IsWindowVisible() const override;
    void ShowWindow() override;
    void StopTimers() override;
    void StartTimers() override;
    void EnableScrollTimer(bool on) override;
    void EnableCheckTimer(bool on) override;
    void SetCheckInterval(int milliseconds) override;
    void ResetScrollTicks() override;
    void DisableButtons() override;
    void EnableButtons() override;
    void PlaySound(const std::string& file) override;
    void PumpEvents() override;
    int WebMailCount(TPOPAcc& account) override;

private:
    void TrayLeftButtonDown();
    void TrayRightButtonDown(QPoint pos);
    void HotKeyPressed(int id);
    void RefreshBtnMouseDown(QMouseEvent* event);
    void ShowAccountMenu(QPoint pos);
    void FLAGMouseDown(QMouseEvent* event);
    void STATBMPMouseDown(QMouseEvent* event);

    TMIRLA& w_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<GlobalHotkeys> hotkeys_;
    std::unique_ptr<SoundPlayer> sound_;
    QMenu* accountMenu_ = nullptr;
};
