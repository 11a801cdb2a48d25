/*
 * Implements the account properties dialog's rules for one entry of a TAccountList, found by index
 * and looked up again on every call, so an index out of range turns each method into a no-op or a
 * default. The constructor records the account's `web` value and the protocol its fields are taken
 * to name. Load turns the account into text fields, and TypeChosen rewrites host and port as the
 * user moves between POP3 and IMAP. Apply checks the fields, writes them back, hands the passwords
 * to the keyring helper and then calls listAndSave. The Sign functions work on the account
 * directly, outside Apply.
 */
#include "dialogs/core/ProprietesCore.h"

#include "text/AsciiText.h"
#include "dialogs/core/AccountTexts.h"
#include "dialogs/core/ServerName.h"

namespace {

using ServerSecurity::Service;

// IMAP maps to its own service; every other type, web-mail kinds and kStoredKind included, counts
// as POP3 for server names and ports.
Service ServiceOf(int type) { return type == ProprietesCore::Imap ? Service::Imap : Service::Pop3; }

}  // namespace

ProprietesCore::ProprietesCore(TAccountList& accounts, int accIndex, std::function<void()> listAndSave,
                               AccountPasswords* passwords)
    : accounts_(accounts), accIndex_(accIndex), listAndSave_(std::move(listAndSave)), passwords_(passwords)
{
    // storedWeb_ lets kStoredKind write an unknown `web` back unchanged, and served_ lets
    // TypeChosen act only on a real change of protocol.
    if (const TPOPAcc* a = Account()) {
        storedWeb_ = a->web;
        served_ = ServiceOf(TypeOf(*a));
    }
}

int ProprietesCore::TypeOf(const TPOPAcc& a)
{
    // This test comes before `web`, so an IMAP account shows as Imap whatever its `web` holds; a
    // `web` of 3 or more gives kStoredKind.
    if (a.IsImap())
        return Imap;
    switch (a.web) {
    case 0: return Pop3;
    case 1: return Hotmail;
    case 2: return Yahoo;
    default: return kStoredKind;
    }
}

TPOPAcc* ProprietesCore::Account() const
{
    // The index is checked against the current count on each call, so a shortened list gives null
    // rather than an entry past its end.
    return accIndex_ >= 0 && accIndex_ < accounts_.Count() ? accounts_.ObjectAt(accIndex_) : nullptr;
}

AccountFields ProprietesCore::Load() const
{
    AccountFields f;
    const TPOPAcc* a = Account();
    // Without an account the fields stay at their defaults: empty texts and CBType 0, which is
    // Pop3.
    if (!a)
        return f;
    f.NAccount = a->acc_name;
    f.HostTxt = a->host_name;
    f.UserName = a->user_name;
    f.Password = a->password;
    f.PortTxt = std::to_string(a->port_number);
    f.SmtpUserName = a->auth_name;
    f.SmtpMail = a->auth_addr;
    f.ChkSign = a->isign;
    f.CBType = TypeOf(*a);
    f.Security = a->security;
    f.CertSha256 = a->cert_sha256;
    return f;
}

std::vector<std::string> ProprietesCore::Apply(const AccountFields& f)
{
    std::vector<std::string> messages;
    // Reset on each call, so an earlier failure does not keep a later OK's dialog open.
    applyFailed_ = false;
    if (!f.NAccount.empty()) {
        // The name is compared case-insensitively with every other account, skipping this one; the
        // first match adds one Duplicate message.
        for (int i = 0; i < accounts_.Count(); ++i) {
            const TPOPAcc* other = accounts_.ObjectAt(i);
            if (i == accIndex_ || !other)
                continue;
            if (ascii::EqualsNoCase(other->acc_name, f.NAccount)) {
                messages.push_back(AccountTexts::Duplicate);
                applyFailed_ = true;
                break;
            }
        }
    }
    // Read back, a name that trims to nothing would end the account list
    // there and drop every later account.
    if (!f.NAccount.empty() && ascii::Trim(f.NAccount).empty()) {
        messages.push_back(AccountTexts::BlankName);
        applyFailed_ = true;
    }
    // All three checks run, so up to three messages come back in this order. A host is required
    // only where the server fields are edited, so web-mail kinds pass without one.
    if (f.NAccount.empty() || f.UserName.empty() || (f.HostTxt.empty() && ServerFieldsEnabled(f.CBType))) {
        messages.push_back(AccountTexts::Incomplete);
        applyFailed_ = true;
    }
    TPOPAcc* a = Account();
    if (!applyFailed_ && a) {
        // The account as it stood before these writes is handed to the keyring helper.
        const TPOPAcc before = *a;
        a->acc_name = f.NAccount;
        // The list's own name entry is kept in step with acc_name.
        accounts_.SetNameAt(accIndex_, f.NAccount);
        // A kind this version does not know keeps its value, and its server
        // too (the field, disabled, still holds it): it may need one.
        const bool stored = f.CBType == kStoredKind;
        // For example, Yahoo writes 2, Imap writes 0, and kStoredKind writes the loaded value
        // back, such as 7.
        a->web = std::uint8_t(stored ? storedWeb_ : f.CBType == Hotmail ? 1 : f.CBType == Yahoo ? 2 : 0);
        // Only a change of kind touches `protocol`: a value this version
        // does not know stays while the account stays what it was.
        if (f.CBType == Imap && !a->IsImap())
            a->protocol = "imap";
        else if (f.CBType != Imap && a->IsImap())
            a->protocol.clear();
        // Web-mail kinds store an empty host.
        a->host_name = ServerFieldsEnabled(f.CBType) || stored ? f.HostTxt : std::string();
        a->user_name = f.UserName;
        a->password = f.Password;
        const int security = ServerSecurity::IndexOf(f.Security);
        // An unknown protection falls back to None's usual port when the text is no valid port:
        // for IMAP, "abc" gives 143.
        a->port_number = PortOf(f.PortTxt, security < 0 ? ServerSecurity::None : security, f.CBType);
        a->auth_name = f.SmtpUserName;
        a->auth_addr = f.SmtpMail;
        a->isign = f.ChkSign;
        a->security = f.Security;
        a->cert_sha256 = f.CertSha256;
        if (passwords_)
            passwords_->Keep(*a, &before);
        listAndSave_();
    }
    // Apply is switched off after every call, whether it failed or not.
    applyEnabled_ = false;
    return messages;
}

void ProprietesCore::TypeChosen(AccountFields& f)
{
    // Web-mail types leave served_ as it was, so going from POP3 to Hotmail and then to IMAP still
    // switches the name away from POP3's.
    if (!ServerFieldsEnabled(f.CBType))
        return;
    const Service now = ServiceOf(f.CBType);
    if (now == served_)
        return;
    served_ = now;
    // Only a host with the other protocol's prefix changes: "pop.example.org" becomes
    // "imap.example.org" when IMAP is picked.
    if (std::optional<std::string> host = ServerName::Switched(f.HostTxt, now))
        f.HostTxt = *host;
    // A protection this version does not know has no usual port.
    const int security = ServerSecurity::IndexOf(f.Security);
    if (security < 0)
        return;
    // A typed port stays as it is; "110" under starttls becomes "143" when IMAP is picked.
    if (std::optional<std::string> port = ServerSecurity::ProposedPort(f.PortTxt, security, now))
        f.PortTxt = *port;
}

std::optional<std::string> ProprietesCore::ProposedPort(const std::string& portText, int securityIndex, int cbType)
{
    return ServerSecurity::ProposedPort(portText, securityIndex, ServiceOf(cbType));
}

int ProprietesCore::PortOf(const std::string& portText, int securityIndex, int cbType)
{
    return ServerSecurity::PortOf(portText, securityIndex, ServiceOf(cbType));
}

ProprietesCore::PasswordPlace ProprietesCore::PasswordWhere() const
{
    const TPOPAcc* a = Account();
    // With no account or no keyring helper, the password is reported as staying in the file.
    if (!a || !passwords_)
        return PasswordPlace::File;
    if (AccountPasswords::InKeyring(*a))
        return PasswordPlace::Keyring;
    return passwords_->Available() ? PasswordPlace::MovesToKeyring : PasswordPlace::File;
}

std::string ProprietesCore::SignCaption() const
{
    const TPOPAcc* a = Account();
    if (!a || a->auth_sign.empty())
        return "...";
    // Only '/' separates folders: "a/b/sig.txt" shows "sig.txt", and a path without a slash shows
    // whole.
    const std::size_t slash = a->auth_sign.find_last_of('/');
    return slash == std::string::npos ? a->auth_sign : a->auth_sign.substr(slash + 1);
}

std::string ProprietesCore::SignFolder() const
{
    const TPOPAcc* a = Account();
    if (!a || a->auth_sign.empty())
        return {};
    const std::size_t slash = a->auth_sign.find_last_of('/');
    // Without a slash there is no folder, and the file dialog chooses its own.
    return slash == std::string::npos ? std::string() : a->auth_sign.substr(0, slash);
}

void ProprietesCore::SignChosen(const std::string& path)
{
    // Written at once, with no call to listAndSave and no change to the Apply button; with no
    // account it does nothing.
    if (TPOPAcc* a = Account())
        a->auth_sign = path;
}
