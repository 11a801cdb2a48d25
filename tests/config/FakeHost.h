#pragma once

#include "config/ConfigHost.h"

#include <functional>
#include <string>
#include <vector>

// Records every call LitConfig makes, in order, as short texts.
class FakeHost : public ConfigHost {
public:
    std::vector<std::string> calls;
    // What the wizard puts into the list when Accounts.ini is missing.
    std::function<void(TAccountList&, uint8_t&)> wizard;
    // The program ends while the wizard runs.
    bool endInWizard = false;

    void ResetScrollPause() override { calls.push_back("ResetScrollPause"); }
    void SetOnTopChecked(bool on) override { calls.push_back(std::string("OnTopChecked ") + (on ? "1" : "0")); }
    void FatalStartError(const std::string& message) override { calls.push_back("Fatal " + message); }
    bool RunAccountWizard(TAccountList& accounts, uint8_t& def) override
    {
        calls.push_back("Wizard");
        if (wizard)
            wizard(accounts, def);
        return !endInWizard;
    }
    void SetScrollInterval(int ms) override { calls.push_back("ScrollInterval " + std::to_string(ms)); }
    void ArmTimeMemo() override { calls.push_back("ArmTimeMemo"); }
    void ArmPopupKiller() override { calls.push_back("ArmPopupKiller"); }
    void RegisterHotKey(int id, const std::string& text) override
    {
        calls.push_back("HotKey " + std::to_string(id) + " " + text);
    }
    void ApplyOnTop(bool on) override { calls.push_back(std::string("ApplyOnTop ") + (on ? "1" : "0")); }
    void SaveFailed(const std::string& message) override { calls.push_back("SaveFailed " + message); }
};
