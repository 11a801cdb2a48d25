#pragma once

#include "config/AccountPasswords.h"
#include "config/StringLists.h"
#include "dialogs/core/ServerSecurity.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The account properties dialog's fields, as text the way the user edits
// them.
struct AccountFields {
    std::string NAccount;      // acc_name
    std::string SmtpUserName;  // auth_name
    std::string SmtpMail;      // auth_addr
    bool ChkSign = false;      // isign
    int CBType = 0;            // ProprietesCore::Type (web and protocol), or kStoredKind
    std::string HostTxt;       // host_name
    std::string PortTxt;       // port_number
    std::string UserName;      // user_name
    std::string Password;      // password
    std::string Security;      // security: "tls", "starttls", "" (none), or an unknown value kept
    std::string CertSha256;    // cert_sha256
    bool operator==(const AccountFields&) const = default;
};

// The rules of the dialog that edits one account of the list: what it
// loads, when Apply is enabled, the checks and the order of writing on
// Apply/OK, and the signature file chosen at once. The window renders it
// and forwards its events.
class ProprietesCore {
public:
    // `listAndSave` rebuilds the options dialog's account list and rewrites
    // Accounts.ini after a successful Apply.
    // With `passwords`, Apply keeps the passwords in the keyring when there
    // is one (the account moves there on its first save).
    ProprietesCore(TAccountList& accounts, int accIndex, std::function<void()> listAndSave,
                   AccountPasswords* passwords = nullptr);

    // The type entries: the classic kinds with IMAP after POP3 (an IMAP
    // account is `web = 0` with `protocol = imap`).
    enum Type { Pop3 = 0, Imap = 1, Hotmail = 2, Yahoo = 3 };
    // The type entry of a `web` value this version does not know: shown as
    // it stands and written back unchanged unless the user picks a type.
    static constexpr int kStoredKind = 4;

    int AccIndex() const { return accIndex_; }
    // The fields loaded from the account (the opener's BtPropClick).
    AccountFields Load() const;
    // The account's `web` as the dialog found it (kStoredKind's entry shows it).
    int StoredWeb() const { return storedWeb_; }

    // Server and port are edited for POP3 and IMAP accounts only; their
    // texts stay.
    static bool ServerFieldsEnabled(int cbType) { return cbType == Pop3 || cbType == Imap; }

    // The user picked `f.CBType`: moving between POP3 and IMAP (also by way
    // of a web-mail type), the other's usual server name becomes this one's
    // and a usual port this one's for the protection shown.
    void TypeChosen(AccountFields& f);
    // The protection entry `securityIndex` was chosen: its usual port for
    // the type shown, unless the port field holds one the user typed.
    static std::optional<std::string> ProposedPort(const std::string& portText, int securityIndex, int cbType);
    // The port the fields name for the type shown.
    static int PortOf(const std::string& portText, int securityIndex, int cbType);

    // The Apply button: off when the dialog shows and after every Apply,
    // on at any change of a field, the type or the signature box.
    bool ApplyEnabled() const { return applyEnabled_; }
    void FormShow() { applyEnabled_ = false; }
    void EnabApply() { applyEnabled_ = true; }

    // Apply (also OK, whatever the button's state): checks the fields and,
    // when they pass, writes them into the account in the dialog's order
    // and calls listAndSave. Returns the messages to show, in order;
    // ApplyFailed() says whether OK must keep the dialog open.
    std::vector<std::string> Apply(const AccountFields& fields);
    bool ApplyFailed() const { return applyFailed_; }

    // Where the password lives, for the note under it: in the file (no
    // keyring), moving to the keyring on the next Apply, or there already.
    enum class PasswordPlace { File, MovesToKeyring, Keyring };
    PasswordPlace PasswordWhere() const;

    // The signature button's caption: the file name of auth_sign, or "...".
    std::string SignCaption() const;
    // The folder the file dialog starts in (empty: wherever it likes).
    std::string SignFolder() const;
    // A file was chosen: stored in the account at once, Apply untouched.
    void SignChosen(const std::string& path);

private:
    TPOPAcc* Account() const;
    static int TypeOf(const TPOPAcc& account);

    TAccountList& accounts_;
    int accIndex_;
    std::function<void()> listAndSave_;
    AccountPasswords* passwords_;
    int storedWeb_ = 0;
    // The protocol whose server the fields last named.
    ServerSecurity::Service served_ = ServerSecurity::Service::Pop3;
    bool applyEnabled_ = false;
    bool applyFailed_ = false;
};
