#pragma once

#include "watcher/core/DisplayState.h"
#include "watcher/core/StatusSink.h"

#include <functional>
#include <string>

struct TPOPAcc;

// The watcher's timers, as the core asks for them.
enum class WatcherTimer { Check, Scroll, TimeMemo, PopupKiller };

// What the check cycle needs from the desktop. The rules (what to show, which
// timer runs) are the cycle's; the host only renders and carries them out.
// The main window implements it; mirla-cli and the tests use their own.
class CheckCycleHost : public StatusSink {
public:
    virtual void Render(const DisplayState& display) = 0;

    virtual void SetTimer(WatcherTimer timer, bool running) = 0;
    virtual void SetTimerInterval(WatcherTimer timer, int milliseconds) = 0;

    virtual bool IsWindowVisible() const = 0;
    virtual void ShowWindow() = 0;
    // The server buttons, greyed around user-started server work.
    virtual void EnableButtons(bool enabled) = 0;

    virtual void PlaySound(const std::string& file) = 0;
    // A desktop notification that takes the place of the one shown before;
    // its action reads mail as the flag's double click does.
    virtual void NotifyNewMail(const std::string& summary, const std::string& body) = 0;
    // Counts the messages waiting in a web-mail account without blocking
    // the caller; `done` gets the count, negative when the check failed,
    // from any thread (the cycle hands it to the window thread). Only asked
    // for accounts with web != 0.
    virtual void CountWebMail(const TPOPAcc& account, std::function<void(int count)> done) = 0;
};

// Shows, plays and waits for nothing: for checks without a window.
class NullCheckHost : public CheckCycleHost {
public:
    void PaintStatus(const std::string&) override {}
    void Render(const DisplayState&) override {}
    void SetTimer(WatcherTimer, bool) override {}
    void SetTimerInterval(WatcherTimer, int) override {}
    bool IsWindowVisible() const override { return true; }
    void ShowWindow() override {}
    void EnableButtons(bool) override {}
    void PlaySound(const std::string&) override {}
    void NotifyNewMail(const std::string&, const std::string&) override {}
    // Web-mail accounts need the window's HTTP component.
    void CountWebMail(const TPOPAcc&, std::function<void(int)> done) override { done(-1); }
};
