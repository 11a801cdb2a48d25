/*
 * Keeps passwords in memory under "account/protocol" keys and logs each call, with its arguments
 * and wait in milliseconds, to calls before acting. With answers false, every call is still logged
 * but reports Unavailable and leaves items as they are.
 */
#pragma once

#include "config/PasswordStore.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace mirla::test {

// A keyring in memory that records every call, in order.
class RecordingStore : public PasswordStore {
public:
    std::map<std::string, std::string> items;  // "account/protocol" -> password
    // The full Key from the latest Store of each entry, for tests that check fields beyond account
    // and protocol.
    std::map<std::string, Key> keys;
    std::vector<std::string> calls;
    bool answers = true;

    PasswordStore::Result Store(const Key& key, const std::string& password, std::chrono::milliseconds wait) override
    {
        // The password goes into the log as given, so a test can compare a line such as "store
        // me/pop3 secret (500)".
        calls.push_back("store " + key.account + "/" + key.protocol + " " + password + Wait(wait));
        if (!answers)
            return PasswordStore::Result::Unavailable;
        items[key.account + "/" + key.protocol] = password;
        keys[key.account + "/" + key.protocol] = key;
        return PasswordStore::Result::Done;
    }
    PasswordStore::Result Lookup(const std::string& account, const std::string& protocol, std::string& password,
                                 std::chrono::milliseconds wait) override
    {
        calls.push_back("lookup " + account + "/" + protocol + Wait(wait));
        if (!answers)
            return PasswordStore::Result::Unavailable;
        auto it = items.find(account + "/" + protocol);
        // A missing entry gives NotFound and leaves password unchanged.
        if (it == items.end())
            return PasswordStore::Result::NotFound;
        password = it->second;
        return PasswordStore::Result::Done;
    }
    PasswordStore::Result Remove(const std::string& account, const std::string& protocol,
                                 std::chrono::milliseconds wait) override
    {
        calls.push_back("remove " + account + "/" + protocol + Wait(wait));
        if (!answers)
            return PasswordStore::Result::Unavailable;
        // Removing an entry that is not there still reports Done.
        items.erase(account + "/" + protocol);
        return PasswordStore::Result::Done;
    }

private:
    // A 250 ms wait is written as " (250)".
    static std::string Wait(std::chrono::milliseconds wait) { return " (" + std::to_string(wait.count()) + ")"; }
};

}  // namespace mirla::test
