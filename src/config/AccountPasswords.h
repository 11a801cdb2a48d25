#pragma once

#include "config/PasswordStore.h"
#include "config/StringLists.h"

#include <chrono>
#include <string>

// Which account passwords live in the keyring and keeping them there: filled
// in after Accounts.ini is read, stored when the user saves an account in
// the wizard or the properties dialog, removed with the account. Nothing
// moves on any other write. Once the keyring has failed to answer, it is not
// asked again in this run, so a missing or locked keyring costs one wait.
class AccountPasswords {
public:
    static constexpr const char* kKeyring = "keyring";
    static bool InKeyring(const TPOPAcc& account);

    // `store` may be null: no keyring on this system.
    explicit AccountPasswords(PasswordStore* store) : store_(store) {}

    // The longest a keyring call may take (Mirla.ini `timeout`).
    void SetWait(std::chrono::milliseconds wait) { wait_ = wait; }
    // Filed with the SMTP items, so the user can tell them apart.
    void SetSmtpServer(std::string host, int port);

    // Whether the keyring takes passwords in this run (asked at most once).
    bool Available();

    // After the file was read: each keyring account's passwords from the
    // keyring. Where the keyring has none or cannot answer, the file's
    // field (read already) stays.
    void Fetch(TAccountList& accounts);

    // The user saved `edited`; `before` is the account as it was (null for
    // a new one). With a keyring: its passwords go there (under a new name or
    // server, the old items go) and the file keeps none. Without one: the
    // file's fields as before; a keyring account keeps its items unless the
    // user typed a new password, which then goes into the file.
    void Keep(TPOPAcc& edited, const TPOPAcc* before);

    // The account is deleted: its items go with it.
    void Forget(const TPOPAcc& account);

    // The status line's hint is due: no keyring in this run, and a password
    // is in the file or a keyring account's could not be had.
    bool HintDue(const TAccountList& accounts);

private:
    PasswordStore::Key KeyOf(const TPOPAcc& account, const char* protocol) const;
    PasswordStore::Result Note(PasswordStore::Result result);
    bool StoreOne(const TPOPAcc& edited, const char* protocol, const std::string& password);

    enum class Reach { Unknown, Yes, No };
    PasswordStore* store_;
    Reach reach_ = Reach::Unknown;
    bool missed_ = false;
    std::chrono::milliseconds wait_{5000};
    std::string smtpHost_;
    int smtpPort_ = 0;
};
