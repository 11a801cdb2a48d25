#include "config/AccountPasswords.h"

#include "text/AsciiText.h"

#include <string_view>
#include <utility>

namespace {

constexpr const char* kPop3 = "pop3";
constexpr const char* kImap = "imap";
constexpr const char* kSmtp = "smtp";

// An IMAP login is filed apart from a POP3 one, so an item never names a
// protocol its password is not sent with.
const char* IncomingOf(const TPOPAcc& account)
{
    return account.IsImap() ? kImap : kPop3;
}

}  // namespace

bool AccountPasswords::InKeyring(const TPOPAcc& account)
{
    return ascii::EqualsNoCase(ascii::TrimmedView(account.password_store), kKeyring);
}

void AccountPasswords::SetSmtpServer(std::string host, int port)
{
    smtpHost_ = std::move(host);
    smtpPort_ = port;
}

PasswordStore::Result AccountPasswords::Note(PasswordStore::Result result)
{
    if (result == PasswordStore::Result::Unavailable)
        reach_ = Reach::No;
    else
        reach_ = Reach::Yes;
    return result;
}

bool AccountPasswords::Available()
{
    if (!store_)
        return false;
    if (reach_ == Reach::Unknown) {
        // An account name no list can hold (an empty one ends the list).
        std::string none;
        Note(store_->Lookup("", kPop3, none, wait_));
    }
    return reach_ == Reach::Yes;
}

PasswordStore::Key AccountPasswords::KeyOf(const TPOPAcc& a, const char* protocol) const
{
    PasswordStore::Key key;
    key.account = a.acc_name;
    key.protocol = protocol;
    if (std::string_view(protocol) == kSmtp) {
        key.user = a.smtp_user.empty() ? a.user_name : a.smtp_user;
        key.server = smtpHost_;
        key.port = smtpPort_;
    } else {
        key.user = a.user_name;
        key.server = a.host_name;
        key.port = a.port_number;
    }
    return key;
}

void AccountPasswords::Fetch(TAccountList& accounts)
{
    for (int i = 0; i < accounts.Count(); ++i) {
        TPOPAcc* a = accounts.ObjectAt(i);
        if (!a || !InKeyring(*a))
            continue;
        if (!store_ || reach_ == Reach::No) {
            missed_ = true;
            continue;
        }
        for (auto [protocol, field] :
             {std::pair{IncomingOf(*a), &a->password}, std::pair{kSmtp, &a->smtp_password}}) {
            std::string found;
            if (Note(store_->Lookup(a->acc_name, protocol, found, wait_)) == PasswordStore::Result::Done)
                *field = std::move(found);
            else if (reach_ == Reach::No) {
                missed_ = true;
                break;
            }
        }
    }
}

bool AccountPasswords::StoreOne(const TPOPAcc& edited, const char* protocol, const std::string& password)
{
    // An empty password is no item: the account has none (or, for SMTP,
    // uses the incoming one).
    const PasswordStore::Result r = password.empty() ? store_->Remove(edited.acc_name, protocol, wait_)
                                                     : store_->Store(KeyOf(edited, protocol), password, wait_);
    return Note(r) != PasswordStore::Result::Unavailable;
}

void AccountPasswords::Keep(TPOPAcc& edited, const TPOPAcc* before)
{
    const bool wasKeyring = before && InKeyring(*before);
    if (!Available()) {
        // What the keyring holds cannot be read now; a password the user
        // typed anyway must not be lost, so it goes into the file.
        if (wasKeyring && (edited.password != before->password || edited.smtp_password != before->smtp_password))
            edited.password_store.clear();
        return;
    }
    if (wasKeyring && before->acc_name != edited.acc_name) {
        for (const char* protocol : {IncomingOf(*before), kSmtp})
            Note(store_->Remove(before->acc_name, protocol, wait_));
    } else if (wasKeyring && IncomingOf(*before) != IncomingOf(edited)) {
        Note(store_->Remove(before->acc_name, IncomingOf(*before), wait_));
    }
    const bool stored =
        StoreOne(edited, IncomingOf(edited), edited.password) && StoreOne(edited, kSmtp, edited.smtp_password);
    if (stored)
        edited.password_store = kKeyring;
    else
        edited.password_store.clear();  // the passwords, still in memory, go into the file
}

void AccountPasswords::Forget(const TPOPAcc& account)
{
    if (!InKeyring(account) || !Available())
        return;
    for (const char* protocol : {IncomingOf(account), kSmtp})
        Note(store_->Remove(account.acc_name, protocol, wait_));
}

bool AccountPasswords::HintDue(const TAccountList& accounts)
{
    if (missed_)
        return true;
    bool inFile = false;
    for (int i = 0; i < accounts.Count(); ++i) {
        const TPOPAcc* a = accounts.ObjectAt(i);
        inFile = inFile || (a && !InKeyring(*a) && !(a->password.empty() && a->smtp_password.empty()));
    }
    return inFile && !Available();
}
