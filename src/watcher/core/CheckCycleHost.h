#pragma once

#include <string>

struct TPOPAcc;

// The pictures of the notification-area icon.
enum class TrayPicture { QoCon, QoDis, QoGotMail };

// What the check cycle needs from the main window: drawing, the window's
// visibility, timers, buttons, sound and the event pump. The main window
// implements it; mirla-cli and the tests use their own.
class CheckCycleHost {
public:
    virtual ~CheckCycleHost() = default;

    // The status line (STATBMP) and the counter (NBMSGBMP), drawn at once.
    virtual void PaintStatus(const std::string& text) = 0;
    virtual void PaintCount(const std::string& text) = 0;
    // FLAG: the skin's mail or no-mail picture.
    virtual void ShowFlag(bool mail) = 0;
    // The main window's own redraw of the connected or disconnected state
    // (status, counter, flag, online picture, idle tray icon).
    virtual void RefreshDisplay() = 0;

    virtual void SetTrayIcon(TrayPicture picture) = 0;
    virtual void SetTrayTip(const std::string& text) = 0;

    virtual bool IsWindowVisible() const = 0;
    virtual void ShowWindow() = 0;

    // The main window's StopTimers / StartTimers (Scroll and Timer).
    virtual void StopTimers() = 0;
    virtual void StartTimers() = 0;
    // The Scroll and Timer timers one by one; Timer's interval in ms.
    virtual void EnableScrollTimer(bool on) = 0;
    virtual void EnableCheckTimer(bool on) = 0;
    virtual void SetCheckInterval(int milliseconds) = 0;
    virtual void ResetScrollTicks() = 0;

    virtual void DisableButtons() = 0;
    virtual void EnableButtons() = 0;

    virtual void PlaySound(const std::string& file) = 0;
    // Processes pending window events once.
    virtual void PumpEvents() = 0;

    // Messages waiting in a web-mail account, negative when the check
    // failed. Only called for accounts with web != 0.
    virtual int WebMailCount(TPOPAcc& account) = 0;
};
