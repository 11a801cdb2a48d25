#pragma once

#include "config/AccountPasswords.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "platform/KeyringStore.h"

#include <chrono>

// The keyring accounts' passwords, fetched as the window fetches them at
// its start.
inline void FetchKeyringPasswords(const Settings& settings, TAccountList& accounts)
{
    const std::unique_ptr<PasswordStore> store = CreateKeyringStore();
    AccountPasswords passwords(store.get());
    passwords.SetWait(std::chrono::milliseconds(WaitLimitMs(settings.timeout)));
    passwords.Fetch(accounts);
}
