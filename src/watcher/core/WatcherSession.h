#pragma once

#include "config/AccountPasswords.h"
#include "config/ConfigFiles.h"
#include "config/PasswordStore.h"
#include "config/Settings.h"
#include "config/SettingsEffects.h"
#include "config/StringLists.h"
#include "mail/OrnPOP3.h"
#include "platform/THTTPGet.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/CheckCycleHost.h"
#include "watcher/core/MailSessions.h"
#include "watcher/core/SettingsView.h"
#include "watcher/core/WatcherState.h"
#include "watcher/core/WebMail.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Everything that lives for the whole run and that every window shares: the
// settings (the master copy), the four lists, the run-time state with the
// status line, every mailbox's connections (MailSessions) and the check
// cycle on them, the HTTP
// download component and the web-mail checks on it. The main
// window renders it; the viewer, the composer and the dialogs receive it (or
// the one interface of it they need), never the main window.
class WatcherSession {
public:
    // `configDir`: the settings folder (already prepared and seeded).
    // `host`: where the check cycle draws, times and pumps. `view`: where
    // the effects of the settings go (none for sessions without a window).
    // `post`: how mail work hands its results to the window thread; without
    // one the work runs inline (mirla-cli, the rules' tests).
    WatcherSession(std::string configDir, CheckCycleHost& host, SettingsView* view = nullptr, PostBack post = {});
    WatcherSession(const WatcherSession&) = delete;
    WatcherSession& operator=(const WatcherSession&) = delete;

    // The settings in force: read here, changed through ChangeSettings or
    // the methods below that say what they change.
    const Settings& Config() const { return config_; }
    // The lists and the run-time state, edited in place by the windows.
    SharedLists& Lists() { return lists_; }
    const SharedLists& Lists() const { return lists_; }
    WatcherState& State() { return state_; }
    const WatcherState& State() const { return state_; }
    // The default account's place belongs with the account list (it is
    // written with Accounts.ini): the list's editor keeps it in step as
    // accounts move or go.
    std::uint8_t& DefaultAccount() { return config_.DefaultAccount; }
    CheckCycle& Cycle() { return cycle_; }
    // Every mailbox's connections, one owner each (see MailSessions).
    MailSessions& Mail() { return mail_; }
    // The web-mail download (GetNews); the host's CountWebMail runs
    // Web().CheckWebMail.
    THTTPGet& GetNews() { return *getNews_; }
    WebMail& Web() { return web_; }
    // The accounts' use of the desktop keyring.
    AccountPasswords& Passwords() { return passwords_; }

    const std::string& ConfigDir() const { return configDir_; }
    // Where the session draws the main status line and pumps events; the
    // viewer reports there too.
    CheckCycleHost& Host() const { return host_; }

    // Reads every settings file (LitConfig). The effects of the settings
    // read are returned, not applied: the view takes them once its skin is
    // up.
    StartLoad Load(const AccountWizard& wizard);
    // Writes Mirla.ini from Config (the settings written at once: the
    // viewer's "don't ask again", the shutdown).
    bool Save(std::string* error);
    int ConfigWrites() const { return configWrites_; }
    // Where the main window stands and what it shows, kept as it changes
    // and written with Mirla.ini at the shutdown.
    struct WindowPlace {
        int x = 0, y = 0;
        bool onTop = false;
        std::string skin;
        int memoX = 0, memoY = 0;
    };
    void KeepWindowPlace(const WindowPlace& place);
    // The shutdown, once Mirla.ini is written: the tray icon stays away for
    // what is left of the run, while the stored choice stands.
    void DropTrayIcon() { config_.icon_tray = false; }
    // The viewer's "don't ask again" before a delete: off, and written at
    // once.
    bool StopConfirmingDeletes(std::string* error);

    // The list files, each from its list. The filter file's [Misc] takes the
    // size limit and author switch in force, so a list edit never writes an
    // option the dialog has not taken back.
    bool SaveAccounts(std::string* error);
    bool SaveFilters(std::string* error);
    bool SaveKiller(std::string* error);
    bool SaveReminders(std::string* error);

    // Takes `next` as the settings in force and hands what that implies
    // (timers, hotkeys, tray, scroller) to the view in one call. The
    // options dialog's OK also writes its files (QoFilter.ini, then
    // Mirla.ini); false with the reasons in *error when one could not be
    // written (the change is in force all the same). Other changes (the
    // pop-up killer's hotkey) are written at the shutdown.
    bool ChangeSettings(const Settings& next, SettingsChange change = SettingsChange::Other,
                        std::string* error = nullptr);

private:
    Settings config_;
    SharedLists lists_;
    WatcherState state_;
    MailSessions mail_;
    CheckCycle cycle_;
    std::unique_ptr<THTTPGet> getNews_;
    WebMail web_;
    // The desktop keyring (null without one).
    std::unique_ptr<PasswordStore> keyring_;
    AccountPasswords passwords_;
    std::string configDir_;
    CheckCycleHost& host_;
    SettingsView* view_;
    int configWrites_ = 0;
};
