#include "watcher/core/WatcherSession.h"

#include "config/ConfigFiles.h"
#include "platform/KeyringStore.h"

#include <chrono>

WatcherSession::WatcherSession(std::string configDir, CheckCycleHost& host, SettingsView* view)
    : Cycle(State, Config, Lists.AccountList, POP, host), GetNews(CreateHTTPGet()), Web(POP, Config, *GetNews),
      Keyring(CreateKeyringStore()), Passwords(Keyring.get()), configDir_(std::move(configDir)), host_(host), view_(view)
{
    GetNews->PumpEvents = [&host] { host.PumpEvents(); };
    POP.StrErrorInFormatOfMsg = "Error";
    POP.RetrieveProgressStep = 10;
    POP.PumpEvents = [&host] { host.PumpEvents(); };
    POP.OnError = [this](MailConnection&, int error, const std::string& msg) { Cycle.POPError(error, msg); };
}

StartLoad WatcherSession::Load(const AccountWizard& wizard)
{
    State.Line.ScrollPause = 0;
    // Before the accounts: the wizard's first check already compares.
    Cycle.SeenMail.RememberIn(configDir_);
    // The keyring is asked while the accounts are read, before the rest of
    // Mirla.ini is: its wait and the SMTP server come from there.
    Settings early;
    ReadMirlaIni(configDir_, early);
    Passwords.SetWait(std::chrono::milliseconds(WaitLimitMs(early.timeout)));
    Passwords.SetSmtpServer(early.smtphost, early.smtpport);
    return LitConfig(configDir_, Config, Lists, wizard, &Passwords);
}

bool WatcherSession::Save(std::string* error)
{
    ++configWrites_;
    return SaveConfig(configDir_, Config, error);
}

bool WatcherSession::SaveAccounts(std::string* error)
{
    return ::SaveAccounts(configDir_, Lists.AccountList, Config.DefaultAccount, error);
}

bool WatcherSession::SaveFilters(std::string* error)
{
    return ::SaveFilters(configDir_, Lists.FilterList, Config.max_size_text, Config.auth_fltr, error);
}

bool WatcherSession::SaveKiller(std::string* error)
{
    return ::SaveKiller(configDir_, Lists.KillerList, error);
}

bool WatcherSession::SaveReminders(std::string* error)
{
    return ::SaveReminders(configDir_, Lists.RemindList, error);
}

bool WatcherSession::ChangeSettings(const Settings& next, SettingsChange change, std::string* error)
{
    const SettingsEffects fx = EffectsOf(&Config, next, !Lists.RemindList.Empty(), change);
    Config = next;
    bool saved = true;
    if (change == SettingsChange::OptionsDialog) {
        // Both are tried: a filter file that cannot be written holds back
        // neither the options nor Mirla.ini.
        std::string filterError, configError;
        const bool filters = SaveFilters(&filterError);
        const bool config = Save(&configError);
        saved = filters && config;
        if (error)
            *error = filterError + (filters || config ? "" : "\r") + configError;
    }
    if (view_)
        view_->ApplySettings(fx);
    return saved;
}
