/*
 * A MailClientHost that turns each call from the core into public fields a test can read. These
 * hold painted status lines, the latest rendered display state, which timers run, the check
 * interval, sounds, notifications, started programs and window visibility. It takes no decisions.
 * CountWebMail answers at once with webCount, so a test sets that before the core asks.
 */
#pragma once

#include "watcher/core/MailClientHost.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Records what the check cycle and the mail button ask the window to show,
// start and hide, and which timers they ask for; the rules deciding them are
// the core's own.
class FakeCheckHost : public MailClientHost {
public:
    std::vector<std::string> statusPainted;
    std::string lastStatus, lastCount, tip;
    // visible starts true, so the window counts as shown until HideWindow runs.
    bool flagMail = false, online = false, visible = true;
    // buttonsDisabled is a net count: each disable adds one and each enable subtracts one, so
    // balanced calls leave zero.
    int shows = 0, renders = 0, buttonsDisabled = 0;
    TrayPicture tray = TrayPicture::QoCon;
    bool scrollTimer = false, checkTimer = false, timeMemoTimer = false, popupTimer = false;
    int checkInterval = 0;
    std::vector<std::string> sounds;
    int webCount = 0;

    void PaintStatus(const std::string& text) override
    {
        statusPainted.push_back(text);
        lastStatus = text;
    }
    // Each call overwrites these fields, so they show only the latest state; renders counts the
    // calls.
    void Render(const DisplayState& d) override
    {
        ++renders;
        flagMail = d.FlagMail;
        lastCount = d.Counter;
        online = d.Online;
        tray = d.Tray;
        tip = d.TrayTip;
    }
    // Any timer other than Scroll, Check and TimeMemo lands in popupTimer.
    void SetTimer(WatcherTimer timer, bool running) override
    {
        if (timer == WatcherTimer::Scroll)
            scrollTimer = running;
        else if (timer == WatcherTimer::Check)
            checkTimer = running;
        else if (timer == WatcherTimer::TimeMemo)
            timeMemoTimer = running;
        else
            popupTimer = running;
    }
    // Only the check timer's interval is kept; intervals for the others are dropped.
    void SetTimerInterval(WatcherTimer timer, int ms) override
    {
        if (timer == WatcherTimer::Check)
            checkInterval = ms;
    }
    bool IsWindowVisible() const override { return visible; }
    void ShowWindow() override
    {
        visible = true;
        ++shows;
    }
    void EnableButtons(bool enabled) override { buttonsDisabled += enabled ? -1 : 1; }
    void PlaySound(const std::string& file) override { sounds.push_back(file); }
    // Summary, then body.
    std::vector<std::pair<std::string, std::string>> notes;
    void NotifyNewMail(const std::string& summary, const std::string& body) override { notes.emplace_back(summary, body); }
    // The callback runs inside this call, before CountWebMail returns.
    void CountWebMail(const TPOPAcc&, std::function<void(int)> done) override { done(webCount); }

    // Each start: the program, then its arguments.
    std::vector<std::vector<std::string>> started;
    int mailProgramStarts = 0, hides = 0;
    void StartProgram(const std::string& program, const std::vector<std::string>& arguments) override
    {
        started.push_back({program});
        started.back().insert(started.back().end(), arguments.begin(), arguments.end());
    }
    void StartMailProgram() override { ++mailProgramStarts; }
    void HideWindow() override
    {
        visible = false;
        ++hides;
    }
};
