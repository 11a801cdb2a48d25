#pragma once

#include "config/PasswordStore.h"

#include <memory>

// The desktop keyring (the Secret Service: GNOME Keyring, KWallet,
// KeePassXC), items of the schema "org.mirla.Password". Null when this
// session has no bus to reach one: no bus is started for it, so a session
// without one goes on at once with the settings file's passwords.
std::unique_ptr<PasswordStore> CreateKeyringStore();
