#pragma once

#include <cstdint>
#include <string>

// One configured mail account, as stored in Accounts.ini. A plain record:
// created with empty strings, zero numbers and flags off, then filled field
// by field by its creator (the loader, the wizard, the properties dialog).
struct TPOPAcc {
    std::string acc_name;      // display name; also the list entry's name
    std::string host_name;     // POP3 server host name or dotted address
    std::string user_name;     // login name (web-mail: the part before "@" is used)
    std::string password;      // in clear in memory; scrambled only in the file
    int32_t port_number = 0;   // 110 when loaded without a value
    // Messages found at the last check: -2 = not checked since the last
    // connect or load, -1 = the last check failed.
    int32_t last_count = 0;
    bool inactive = false;     // skipped by the check cycle and the account menu
    std::string auth_name;     // sender display name for the composer
    std::string auth_addr;     // sender address for the composer
    std::string auth_sign;     // path of a signature file
    bool isign = false;        // append the signature when sending
    uint8_t web = 0;           // 0 = POP3, 1 = Hotmail, 2 = Yahoo
    // "tls", "starttls" or "none" (also when empty), kept as written so a
    // mistyped value reaches the check, which refuses it, and the file.
    std::string security;
    std::string cert_sha256;   // optional pinned certificate fingerprint (hex)
    // The SMTP login when it differs from user_name / password; empty =
    // use those. The password is scrambled in the file as `password` is.
    std::string smtp_user;
    std::string smtp_password;
    // "keyring": both passwords live in the desktop keyring and the file's
    // fields stay empty; anything else (kept as written) = the fields.
    std::string password_store;
    // Extension keys of the account's own section.
    // "imap" (any case, blanks around): an IMAP account; anything else,
    // kept as written, is the classic POP3 / web-mail account.
    std::string protocol;
    // The IMAP folder watched; empty is INBOX.
    std::string imap_folder;
    // POP3 only: "unseen" counts only the messages whose UIDL the previous
    // check did not see; anything else (kept as written) counts them all.
    std::string pop3_count;

    bool IsImap() const;
    // imap_folder, or INBOX when it is empty.
    std::string ImapFolder() const;

    bool operator==(const TPOPAcc&) const = default;
};
