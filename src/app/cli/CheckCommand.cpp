// mirla-cli check: one pass over every active account, as the watcher's
// check-all tick does it, without a display.
#include "app/cli/CliCommand.h"

#include "config/CommandLine.h"
#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "watcher/core/CheckTexts.h"
#include "watcher/core/WatcherSession.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Shows nothing; web-mail accounts are checked through the session's
// download component, like the window's.
class CliCheckHost : public NullCheckHost {
public:
    WebMail* web = nullptr;
    void CountWebMail(const TPOPAcc& account, std::function<void(int)> done) override
    {
        if (!web)
            return done(-1);
        // The download has no poster here: the count is in before this returns.
        web->CheckWebMail(account, std::move(done));
    }
};

int SettingsProblem(const std::string& message)
{
    std::fprintf(stderr, "mirla-cli check: %s\n", message.c_str());
    return 2;
}

int RunCheck(const std::vector<std::string_view>& args)
{
    const CommonOptions options = ParseCommonOptions(args);
    if (!options.error.empty())
        return SettingsProblem(options.error);
    if (!options.arguments.empty())
        return SettingsProblem("unexpected argument '" + options.arguments.front() + "'");

    const std::string dir = ResolveConfigDir(options.configDir);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return SettingsProblem("settings folder " + dir + " does not exist");

    // The session of the window, with a host that shows nothing.
    CliCheckHost host;
    WatcherSession session(dir, host);
    host.web = &session.Web();
    Settings settings;
    ReadMirlaIni(dir, settings);
    if (!ReadAccounts(dir, session.Lists().AccountList, settings))
        return SettingsProblem(ConfigFilePath(dir, kAccountsIni) + " does not exist");
    session.Passwords().SetWait(std::chrono::milliseconds(WaitLimitMs(settings.timeout)));
    session.Passwords().Fetch(session.Lists().AccountList);

    // One pass over all accounts, whatever the stored check-all choice;
    // nothing is written back.
    settings.checkall = true;
    settings.playsnd = false;
    // Nothing to notify: the check is the classic one, without listing ids.
    settings.notify = false;
    session.ChangeSettings(settings);

    CheckCycle& cycle = session.Cycle();
    // A POP3 box counting new mail counts from the window's last check;
    // what this run sees stays news for the window's next one.
    cycle.SeenMail.RecallFrom(dir);
    const WatcherState& state = session.State();
    cycle.PopErrorShown = [&] { std::fprintf(stderr, "%s\n", state.Line.StatusText.c_str()); };

    cycle.ConnectLine();
    if (!state.HasActiveAccount)
        return SettingsProblem(CheckTexts::NoActiveAccount);

    bool anyFailed = false;
    cycle.AccountChecked = [&](int account, bool failed) {
        anyFailed = anyFailed || failed;
        const TPOPAcc* acc = session.Lists().AccountList.ObjectAt(account);
        if (failed && acc && acc->web != 0 && !session.Web().LastError.empty())
            std::fprintf(stderr, "%s: %s\n", acc->acc_name.c_str(), session.Web().LastError.c_str());
        else if (failed && acc && cycle.LastFailure().kind != FailureKind::None)
            std::fprintf(stderr, "%s: %s\n", acc->acc_name.c_str(), cycle.LastFailure().WithDetail().c_str());
        std::printf("%s\n", state.Line.StatusText.c_str());
        std::fflush(stdout);
    };
    cycle.TimerTimer();
    if (cycle.ActiveAccountCount() > 1)
        std::printf("%s\n", state.Line.StatusText.c_str());
    return anyFailed ? 1 : 0;
}

const CliCommand::Registrar registrar("check", "check [--config-dir DIR]   check every active account once",
                                      RunCheck);

} // namespace
