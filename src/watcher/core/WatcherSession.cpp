#include "watcher/core/WatcherSession.h"

#include "config/ConfigFiles.h"
#include "platform/KeyringStore.h"

#include <chrono>

WatcherSession::WatcherSession(std::string configDir, CheckCycleHost& host, SettingsView* view, PostBack post)
    : mail_(std::move(post)), cycle_(state_, config_, lists_.AccountList, mail_, host), getNews_(CreateHTTPGet()),
      web_(config_, *getNews_), keyring_(CreateKeyringStore()), passwords_(keyring_.get()),
      configDir_(std::move(configDir)), host_(host), view_(view)
{
    // The web-mail page is fetched without blocking the window, as mail is.
    getNews_->Post = mail_.Post();
}

StartLoad WatcherSession::Load(const AccountWizard& wizard)
{
    state_.Line.ScrollPause = 0;
    // Before the accounts: the wizard's first check already compares.
    cycle_.SeenMail.RememberIn(configDir_);
    // The keyring is asked while the accounts are read, before the rest of
    // Mirla.ini is: its wait and the SMTP server come from there.
    Settings early;
    ReadMirlaIni(configDir_, early);
    passwords_.SetWait(std::chrono::milliseconds(WaitLimitMs(early.timeout)));
    passwords_.SetSmtpServer(early.smtphost, early.smtpport);
    return LitConfig(configDir_, config_, lists_, wizard, &passwords_);
}

bool WatcherSession::Save(std::string* error)
{
    ++configWrites_;
    return SaveConfig(configDir_, config_, error);
}

void WatcherSession::KeepWindowPlace(const WindowPlace& place)
{
    config_.posx = place.x;
    config_.posy = place.y;
    config_.ontop = place.onTop;
    config_.current_skin = place.skin;
    config_.memo_posx = place.memoX;
    config_.memo_posy = place.memoY;
}

bool WatcherSession::StopConfirmingDeletes(std::string* error)
{
    config_.confirm_delete = false;
    return Save(error);
}

bool WatcherSession::SaveAccounts(std::string* error)
{
    // The list is saved after every edit: the push watches follow it here.
    cycle_.AccountsChanged();
    return ::SaveAccounts(configDir_, lists_.AccountList, config_.DefaultAccount, error);
}

bool WatcherSession::SaveFilters(std::string* error)
{
    return ::SaveFilters(configDir_, lists_.FilterList, config_.max_size_text, config_.auth_fltr, error);
}

bool WatcherSession::SaveKiller(std::string* error)
{
    return ::SaveKiller(configDir_, lists_.KillerList, error);
}

bool WatcherSession::SaveReminders(std::string* error)
{
    return ::SaveReminders(configDir_, lists_.RemindList, error);
}

bool WatcherSession::ChangeSettings(const Settings& next, SettingsChange change, std::string* error)
{
    const SettingsEffects fx = EffectsOf(&config_, next, !lists_.RemindList.Empty(), change);
    config_ = next;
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
