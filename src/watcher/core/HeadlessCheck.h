#pragma once

#include "mail/OrnPOP3.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/CheckCycleHost.h"
#include "watcher/core/WatcherState.h"

class TAccountList;
struct Settings;

// The check cycle without a window: its own state, a POP3 client whose
// errors go to the cycle, and a host that draws, shows and plays nothing.
// For mirla-cli check and the check benchmark, which read the results from
// State and the cycle's AccountChecked event.
struct HeadlessCheck {
    class Host final : public CheckCycleHost {
    public:
        void PaintStatus(const std::string&) override {}
        void PaintCount(const std::string&) override {}
        void ShowFlag(bool) override {}
        void RefreshDisplay() override {}
        void SetTrayIcon(TrayPicture) override {}
        void SetTrayTip(const std::string&) override {}
        bool IsWindowVisible() const override { return true; }
        void ShowWindow() override {}
        void StopTimers() override {}
        void StartTimers() override {}
        void EnableScrollTimer(bool) override {}
        void EnableCheckTimer(bool) override {}
        void SetCheckInterval(int) override {}
        void ResetScrollTicks() override {}
        void DisableButtons() override {}
        void EnableButtons() override {}
        void PlaySound(const std::string&) override {}
        void PumpEvents() override {}
        // Web-mail accounts need the window's HTTP component.
        int WebMailCount(TPOPAcc&) override { return -1; }
    };

    HeadlessCheck(Settings& settings, TAccountList& accounts);
    HeadlessCheck(const HeadlessCheck&) = delete;
    HeadlessCheck& operator=(const HeadlessCheck&) = delete;

    WatcherState State;
    Host NullHost;
    TOrnPOP POP;
    CheckCycle Cycle;
};
