// mirla-cli password: without --account, the form Accounts.ini stores for a
// password, for people who write their settings files by hand or by script;
// with it, the password goes into the desktop keyring for that account.
// The password always comes on standard input, never in an argument.
#include "app/cli/CliCommand.h"

#include "config/AccountPasswords.h"
#include "config/CommandLine.h"
#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "config/PasswordScrambler.h"
#include "platform/KeyringStore.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace {

// The settings files keep passwords of at most this many bytes.
constexpr std::size_t kMaxPassword = 255;

int Fail(const std::string& message, int code = 2)
{
    std::fprintf(stderr, "mirla-cli password: %s\n", message.c_str());
    return code;
}

// The account's POP3 (or, with --smtp, its sending) password moves into the
// keyring, with the account's other one, and Accounts.ini keeps neither.
int StoreInKeyring(const std::string& dir, const std::string& account, bool smtp, const std::string& password)
{
    Settings settings;
    ReadMirlaIni(dir, settings);
    TAccountList accounts;
    if (!ReadAccounts(dir, accounts, settings))
        return Fail("no " + std::string(kAccountsIni) + " in " + dir);
    TPOPAcc* found = nullptr;
    for (int i = 0; i < accounts.Count() && !found; ++i) {
        TPOPAcc* a = accounts.ObjectAt(i);
        if (a && a->acc_name == account)
            found = a;
    }
    if (!found)
        return Fail("no account named '" + account + "'");

    const std::unique_ptr<PasswordStore> store = CreateKeyringStore();
    AccountPasswords passwords(store.get());
    passwords.SetWait(std::chrono::milliseconds(WaitLimitMs(settings.timeout)));
    passwords.SetSmtpServer(settings.smtphost, settings.smtpport);
    if (!passwords.Available())
        return Fail("no desktop keyring answered; nothing was changed", 1);
    passwords.Fetch(accounts);
    const TPOPAcc before = *found;
    (smtp ? found->smtp_password : found->password) = password;
    passwords.Keep(*found, &before);
    if (!AccountPasswords::InKeyring(*found))
        return Fail("the desktop keyring did not take the password; nothing was changed", 1);
    std::string error;
    if (!SaveAccounts(dir, accounts, settings.DefaultAccount, &error))
        return Fail(error, 1);
    return 0;
}

int RunPassword(const std::vector<std::string_view>& args)
{
    const CommonOptions common = ParseCommonOptions(args);
    if (!common.error.empty())
        return Fail(common.error);
    std::string account;
    bool haveAccount = false, smtp = false;
    for (std::size_t i = 0; i < common.arguments.size(); ++i) {
        const std::string& a = common.arguments[i];
        if (a == "--account" && i + 1 < common.arguments.size()) {
            account = common.arguments[++i];
            haveAccount = true;
        } else if (a == "--smtp") {
            smtp = true;
        } else {
            return Fail("unexpected argument '" + a + "'; the password comes on standard input");
        }
    }
    if (!haveAccount && (smtp || !common.configDir.empty()))
        return Fail("--smtp and --config-dir go with --account NAME");

    std::string password((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (!password.empty() && password.back() == '\n') {
        password.pop_back();
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
    }
    if (password.size() > kMaxPassword)
        return Fail("longer than " + std::to_string(kMaxPassword) + " bytes");
    if (haveAccount)
        return StoreInKeyring(ResolveConfigDir(common.configDir), account, smtp, password);
    const std::string stored = ScramblePassword(password);
    std::fwrite(stored.data(), 1, stored.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

const CliCommand::Registrar registrar(
    "password",
    "password [--account NAME [--smtp] [--config-dir DIR]]   read a password on stdin; print its stored form, "
    "or put it in the desktop keyring for the account",
    RunPassword);

} // namespace
