#pragma once

#include "config/Settings.h"
#include "config/SettingsEffects.h"
#include "config/StringLists.h"

#include <functional>
#include <string>

class AccountPasswords;

// The settings files of the settings folder and their loader and writers.
// `dir` is always the settings folder (ConfigDir.h), without trailing "/".
//
// Every writer replaces its file atomically: on failure it returns false,
// puts a readable message (naming the file and the reason) into *error when
// given, and leaves the old file as it was. Lines end with CR LF.

inline constexpr const char* kMirlaIni = "Mirla.ini";
inline constexpr const char* kAccountsIni = "Accounts.ini";
inline constexpr const char* kFilterIni = "QoFilter.ini";
inline constexpr const char* kKillerIni = "QoKiller.ini";
inline constexpr const char* kRemindIni = "QoRemind.ini";
inline constexpr const char* kAddrIni = "QoAddr.ini";

inline constexpr const char* kMissingSkinMessage =
    "-Err : MIRLA.INI path not found\rSection : current_skin = ";

std::string ConfigFilePath(const std::string& dir, const char* fileName);

// The start-up load, in this order: current_skin (when empty the start
// ends: MissingSkin, nothing else loaded); filter and killer entries;
// reminders; QoFilter [Misc]; accounts (the wizard when Accounts.ini is
// missing); the Mirla.ini keys. Lists are appended to (they are empty at
// start). Bad input never fails the load: values take their defaults.
//
// The wizard fills the accounts and the default account's position; false
// when the program is ending while it runs: the load then ends at once
// (InWizard) and writes nothing, so the next start asks again. Otherwise its
// accounts are written to Accounts.ini; a failure there is not fatal and is
// returned in saveError.
// With `passwords`, keyring accounts get their passwords from the keyring,
// and the wizard's first account goes there.
using AccountWizard = std::function<bool(TAccountList& accounts, uint8_t& defaultAccount)>;
struct StartLoad {
    enum class Ended { No, MissingSkin, InWizard };
    Ended ended = Ended::No;
    // What the settings read imply for the timers, hotkeys, tray and window.
    SettingsEffects effects;
    std::string saveError;
    explicit operator bool() const { return ended == Ended::No; }
};
StartLoad LitConfig(const std::string& dir, Settings& settings, SharedLists& lists, const AccountWizard& wizard,
                    AccountPasswords* passwords = nullptr);

// The pieces of LitConfig, for callers that need one file (seeding, tests,
// mirla-cli). They append to the lists and never call a host.
void ReadMirlaIni(const std::string& dir, Settings& settings);   // every Mirla.ini key
void ReadFilters(const std::string& dir, TFilterList& filters, Settings& settings);
void ReadKiller(const std::string& dir, TKillerList& killer);
void ReadReminders(const std::string& dir, TRemindList& reminds);
// Accounts.ini into `accounts` (with last_count -2) and Def into
// settings.DefaultAccount. False when the file does not exist.
bool ReadAccounts(const std::string& dir, TAccountList& accounts, Settings& settings);

// The exact file contents the writers produce.
std::string FormatConfig(const Settings& settings);
std::string FormatAccounts(const TAccountList& accounts, uint8_t defaultAccount);
std::string FormatFilters(const TFilterList& filters, const std::string& maxSizeText, bool authFltr);
std::string FormatKiller(const TKillerList& killer);
std::string FormatReminders(const TRemindList& reminds);

bool SaveConfig(const std::string& dir, const Settings& settings, std::string* error = nullptr);
bool SaveAccounts(const std::string& dir, const TAccountList& accounts, uint8_t defaultAccount,
                  std::string* error = nullptr);
bool SaveFilters(const std::string& dir, const TFilterList& filters, const std::string& maxSizeText,
                 bool authFltr, std::string* error = nullptr);
bool SaveKiller(const std::string& dir, const TKillerList& killer, std::string* error = nullptr);
bool SaveReminders(const std::string& dir, const TRemindList& reminds, std::string* error = nullptr);
