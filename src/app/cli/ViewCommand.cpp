// mirla-cli view: the lines the message viewer shows for one message, from
// the same rules and settings as the window. Nothing is deleted. Over IMAP
// message N is the N-th unseen one, as the viewer numbers them, and reading
// it whole marks it seen as the viewer does.
#include "app/cli/CliCommand.h"
#include "app/cli/CliKeyring.h"

#include "config/CommandLine.h"
#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "watcher/core/CheckTexts.h"
#include "watcher/core/MailboxCount.h"
#include "viewer/core/MsgListCore.h"
#include "watcher/core/ViewerMailbox.h"
#include "watcher/core/WatcherSession.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kUsage = "view [--config-dir DIR] [--account NAME] [--full] N";

int SettingsProblem(const std::string& message)
{
    std::fprintf(stderr, "mirla-cli view: %s\n", message.c_str());
    return 2;
}

int FetchFailed(const std::string& message)
{
    std::fprintf(stderr, "mirla-cli view: %s\n", message.c_str());
    return 1;
}

// The viewer's text area, kept for printing.
struct PrintedLines : MsgListHost {
    void ShowLines(const TTextLines&) override {}
    void ReplaceFirstLine(const std::string&) override {}
    void OpenAddress(const std::string&) override {}
    void OpenComposer(const ComposeMode&) override {}
    TTextLines TypedLines() const override { return {}; }
    // The view never deletes.
    DeleteAnswer ConfirmDelete() override { return {}; }
};

// The account the view reads: the one named, else the default account, else
// the first active one.
int ChooseAccount(const TAccountList& accounts, const Settings& settings, const std::string* name)
{
    for (int i = 0; i < accounts.Count(); ++i) {
        const TPOPAcc* acc = accounts.ObjectAt(i);
        if (acc && name && (accounts.NameAt(i) == *name || acc->acc_name == *name))
            return i;
    }
    if (name)
        return -1;
    const int def = settings.DefaultAccount;
    if (def < accounts.Count() && accounts.ObjectAt(def) && !accounts.ObjectAt(def)->inactive)
        return def;
    for (int i = 0; i < accounts.Count(); ++i)
        if (accounts.ObjectAt(i) && !accounts.ObjectAt(i)->inactive)
            return i;
    return -1;
}

int RunView(const std::vector<std::string_view>& args)
{
    const CommonOptions options = ParseCommonOptions(args);
    if (!options.error.empty())
        return SettingsProblem(options.error);
    std::string accountName;
    bool haveAccount = false, full = false, haveN = false;
    long long n = 0;
    const std::vector<std::string>& a = options.arguments;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--account") {
            if (i + 1 >= a.size())
                return SettingsProblem("--account needs a value");
            accountName = a[++i];
            haveAccount = true;
        } else if (a[i] == "--full") {
            full = true;
        } else if (!haveN) {
            const char* end = a[i].data() + a[i].size();
            auto [p, ec] = std::from_chars(a[i].data(), end, n);
            if (ec != std::errc() || p != end || n < 0)
                return SettingsProblem("'" + a[i] + "' is not a message number\nusage: mirla-cli " + kUsage);
            haveN = true;
        } else {
            return SettingsProblem("unexpected argument '" + a[i] + "'\nusage: mirla-cli " + kUsage);
        }
    }
    if (!haveN)
        return SettingsProblem(std::string("which message?\nusage: mirla-cli ") + kUsage);

    const std::string dir = ResolveConfigDir(options.configDir);
    std::error_code fsError;
    if (!std::filesystem::is_directory(dir, fsError))
        return SettingsProblem("settings folder " + dir + " does not exist");

    NullCheckHost host;
    WatcherSession session(dir, host);
    Settings settings;
    ReadMirlaIni(dir, settings);
    ReadFilters(dir, session.Lists().FilterList, settings);
    TAccountList& accounts = session.Lists().AccountList;
    if (!ReadAccounts(dir, accounts, settings))
        return SettingsProblem(ConfigFilePath(dir, kAccountsIni) + " does not exist");
    session.ChangeSettings(settings);
    FetchKeyringPasswords(settings, accounts);
    const int index = ChooseAccount(accounts, settings, haveAccount ? &accountName : nullptr);
    if (index < 0)
        return SettingsProblem(haveAccount ? "no account named '" + accountName + "'" : "no active account");
    const TPOPAcc& acc = *accounts.ObjectAt(index);
    if (acc.web != 0)
        return SettingsProblem("account '" + acc.acc_name + "' is a web-mail account, not a POP3 one");

    if (!TOrnPOP::ParseSecurity(acc.security))
        return SettingsProblem("security = " + acc.security + " is not tls, starttls or none");
    const std::uint32_t wait = std::uint32_t(WaitLimitMs(settings.timeout));
    // The whole view is one operation, bounded as a check is.
    const auto deadline = MailConnection::Clock::now() + std::chrono::milliseconds(wait) * MailConnection::kOperationWaits;
    session.Mail().MakeClient = [deadline] {
        auto pop = std::make_shared<TOrnPOP>();
        pop->StrErrorInFormatOfMsg = "Error";
        pop->SetDeadline(deadline);
        return pop;
    };
    session.Mail().MakeImapClient = [deadline] {
        auto imap = std::make_shared<TOrnIMAP>();
        imap->SetDeadline(deadline);
        return imap;
    };

    WatcherState& state = session.State();
    state.NetOnline = true;
    state.CurAccount = index;
    std::string firstError;
    auto noteError = [&](const std::string& shown) {
        if (firstError.empty())
            firstError = shown;
    };

    // Without a window every step runs here, one after the other.
    ViewerMailbox mailbox(session.Mail(), acc, {}, [&](const std::string& status, const std::string& msg) {
        ViewerMailbox::ShowError(session, status, msg);
        noteError(state.Line.StatusText);
    });
    MailboxCount counted;
    mailbox.Open(wait, std::nullopt, [&](const ViewerMailbox::Opened& opened) { counted = opened.count; });
    if (!counted.messages) {
        mailbox.Quit();
        // The server's own words (the error event's line), then why in the
        // check's words.
        const std::string why = CheckTexts::CheckFailed(acc.acc_name, counted.failure.WithDetail());
        return FetchFailed(firstError.empty() ? why : firstError + "\n" + why);
    }
    state.NbMsg = counted.Shown();
    if (n > state.NbMsg) {
        mailbox.Quit();
        return SettingsProblem("no message " + std::to_string(n) + ": " + acc.acc_name + " holds " +
                               std::to_string(state.NbMsg));
    }

    PrintedLines area;
    MsgListCore viewer(session, area, ViewerMode::Mail(index, 0));
    viewer.MailError = noteError;
    // Only the attachments' names are printed; nothing is saved.
    viewer.Mesg().DecodeAttachments = false;
    viewer.ShowMessageAt(int(n), full);
    if (!firstError.empty()) {
        mailbox.Quit();
        return FetchFailed(firstError);
    }
    const TTextLines& lines = viewer.Lines();
    std::string out;
    out.reserve(lines.Bytes() + lines.size());
    for (std::string_view line : lines) {
        out += line;
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    mailbox.Quit();
    const int code = std::fflush(stdout) == 0 ? 0 : 1;
    // Nothing is left to write: the message, as large as it came, goes back
    // to the system with the process instead of being freed piece by piece.
    std::_Exit(code);
}

const CliCommand::Registrar registrar("view", "view [--config-dir DIR] [--account NAME] [--full] N   print message N as the viewer shows it", RunView);

} // namespace
