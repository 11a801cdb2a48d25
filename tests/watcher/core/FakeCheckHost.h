/*
 * A CheckCycleHost for tests that keeps in public fields what the check cycle asks the main window
 * to show. RefreshDisplay and StartTimers derive the flag, status, count, tray picture and timers
 * from the WatcherState and Settings it was given, and the other calls store their argument or
 * count themselves. onPump lets a test act in the middle of a check.
 */
#pragma once

#include "config/Settings.h"
#include "config/StringLists.h"
#include "TestAccounts.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/CheckCycleHost.h"
#include "watcher/core/WatcherState.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Records what the check cycle asks the window to show; its redraw and
// timer rules are the main window's.
class FakeCheckHost : public CheckCycleHost {
public:
    FakeCheckHost(WatcherState& s, Settings& c) : state(s), settings(c) {}
    WatcherState& state;
    Settings& settings;
    std::vector<std::string> statusPainted;
    std::string lastStatus, lastCount, tip;
    bool flagMail = false, online = false, visible = true;
    int shows = 0, pumps = 0, buttonsDisabled = 0;
    TrayPicture tray = TrayPicture::QoCon;
    bool scrollTimer = false, checkTimer = false;
    int checkInterval = 0;
    std::vector<std::string> sounds;
    int webCount = 0;

    void PaintStatus(const std::string& text) override { statusPainted.push_back(text); lastStatus = text; }
    void PaintCount(const std::string& text) override { lastCount = text; }
    void ShowFlag(bool mail) override { flagMail = mail; }
    void RefreshDisplay() override
    {
        // Going offline overrides the rest: the status becomes "Disconnected", the flag goes down
        // and the count reads "0" whatever NbMsg holds. Online with NbMsg 3, the flag is up and
        // the count is "3".
        flagMail = state.NbMsg >= 1;
        if (!state.NetOnline) {
            state.Line.StatusText = "Disconnected";
            flagMail = false;
        }
        PaintStatus(state.Line.StatusText);
        PaintCount(state.NetOnline ? std::to_string(state.NbMsg) : "0");
        online = state.NetOnline;
        tray = settings.pkiller ? TrayPicture::QoDis : TrayPicture::QoCon;
    }
    void StopTimers() override { scrollTimer = checkTimer = false; }
    void StartTimers() override
    {
        // The scroll timer runs while the window shows or before the first paint, unless scrolling
        // is disabled. The check timer runs only with autocheck on while online.
        scrollTimer = (visible || state.FirstPaint) && !settings.disablescroll;
        checkTimer = settings.autocheck && state.NetOnline;
    }
    void SetTrayIcon(TrayPicture picture) override { tray = picture; }
    void SetTrayTip(const std::string& text) override { tip = text; }
    bool IsWindowVisible() const override { return visible; }
    void ShowWindow() override { visible = true; ++shows; }
    void EnableScrollTimer(bool on) override { scrollTimer = on; }
    void EnableCheckTimer(bool on) override { checkTimer = on; }
    void SetCheckInterval(int ms) override { checkInterval = ms; }
    void ResetScrollTicks() override {}
    // Disable and Enable move one counter, so 0 means the calls balance and a positive value means
    // buttons were left disabled.
    void DisableButtons() override { ++buttonsDisabled; }
    void EnableButtons() override { --buttonsDisabled; }
    void PlaySound(const std::string& file) override { sounds.push_back(file); }
    // Runs at each pump, like an event handled in the middle of a check.
    std::function<void()> onPump;
    void PumpEvents() override
    {
        ++pumps;
        if (onPump)
            onPump();
    }
    int WebMailCount(TPOPAcc&) override { return webCount; }
};
