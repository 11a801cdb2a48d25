#pragma once

#include <chrono>
#include <string>

// Where account passwords live when not in Accounts.ini: the desktop's
// keyring. One item per account and protocol.
class PasswordStore {
public:
    enum class Result {
        Done,         // stored, found or removed
        NotFound,     // the keyring answered: no such item
        Unavailable,  // no keyring, a locked one the user did not open, or no answer in time
    };

    // What an item is filed under. `account` and `protocol` ("pop3", "imap"
    // or "smtp") find it; the others tell the user which login it is.
    struct Key {
        std::string account;
        std::string protocol;
        std::string user;
        std::string server;
        int port = 0;
    };

    virtual ~PasswordStore() = default;

    // Every call returns within `wait` (plus a moment to wind up), whatever
    // the keyring does, so a prompt nobody answers cannot hold a check.
    // Replaces whatever item this account and protocol had.
    virtual Result Store(const Key& key, const std::string& password, std::chrono::milliseconds wait) = 0;
    virtual Result Lookup(const std::string& account, const std::string& protocol, std::string& password,
                          std::chrono::milliseconds wait) = 0;
    virtual Result Remove(const std::string& account, const std::string& protocol,
                          std::chrono::milliseconds wait) = 0;
};
