#include "watcher/core/WatcherSession.h"

#include "config/ConfigFiles.h"
#include "platform/KeyringStore.h"

#include <chrono>

WatcherSession::WatcherSession(std::string configDir, CheckCycleHost& host)
    : Cycle(State, Config, Lists.AccountList, POP, host), GetNews(CreateHTTPGet()), Web(POP, Config, *GetNews),
      Keyring(CreateKeyringStore()), Passwords(Keyring.get()), configDir_(std::move(configDir)), host_(host)
{
    GetNews->PumpEvents = [&host] { host.PumpEvents(); };
    POP.StrErrorInFormatOfMsg = "Error";
    POP.RetrieveProgressStep = 10;
    POP.PumpEvents = [&host] { host.PumpEvents(); };
    POP.OnError = [this](MailConnection&, int error, const std::string& msg) { Cycle.POPError(error, msg); };
}

bool WatcherSession::Load(ConfigHost& host)
{
    // Before the accounts: the wizard's first check already compares.
    Cycle.SeenMail.RememberIn(configDir_);
    // The keyring is asked while the accounts are read, before the rest of
    // Mirla.ini is: its wait and the SMTP server come from there.
    Settings early;
    ReadMirlaIni(configDir_, early);
    Passwords.SetWait(std::chrono::milliseconds(WaitLimitMs(early.timeout)));
    Passwords.SetSmtpServer(early.smtphost, early.smtpport);
    return LitConfig(configDir_, Config, Lists, host, &Passwords);
}

bool WatcherSession::Save(std::string* error)
{
    ++configWrites_;
    return SaveConfig(configDir_, Config, error);
}

void WatcherSession::ChangeSettings(const Settings& next, SettingsChange change)
{
    const SettingsEffects fx = EffectsOf(&Config, next, !Lists.RemindList.Empty(), change);
    Config = next;
    if (OnSettingsChanged)
        OnSettingsChanged(fx);
}
