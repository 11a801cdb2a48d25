#include "watcher/core/MailClientCommand.h"

#include "config/Settings.h"
#include "config/StringLists.h"
#include "text/AsciiText.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/CheckTexts.h"

#include <QProcess>
#include <QString>

MailClientCommand::MailClientCommand(WatcherState& state, const Settings& settings, TAccountList& accounts,
                                     MailClientHost& host)
    : state_(state), settings_(settings), accounts_(accounts), host_(host)
{
}

void MailClientCommand::MAILClick()
{
    RunMailProgram();
    if (settings_.reset)
        ResetCounts();
    if (!state_.UserVisible || settings_.rehide) {
        host_.HideWindow();
        host_.SetTimer(WatcherTimer::Scroll, false);
    }
}

void MailClientCommand::RunMailProgram()
{
    if (!settings_.run_my_client) {
        host_.StartMailProgram();
        return;
    }
    // "program,arguments": the arguments are split into words as a shell
    // would, but no shell runs. Latin-1 keeps every byte as it is: the
    // splitting looks only at blanks and double quotes, which are never
    // part of a UTF-8 or Big5 character.
    const std::string& line = settings_.my_mail_client;
    const std::size_t comma = line.find(',');
    std::vector<std::string> arguments;
    if (comma != std::string::npos)
        for (const QString& word : QProcess::splitCommand(QString::fromLatin1(line.substr(comma + 1))))
            arguments.push_back(word.toLatin1().toStdString());
    host_.StartProgram(ascii::Trim(line.substr(0, comma)), arguments);
}

void MailClientCommand::ResetCounts()
{
    const bool known = state_.CurAccount >= 0 && state_.CurAccount < accounts_.Count();
    if (known)
        state_.Line.StatusText = CheckTexts::Emptied(accounts_.ObjectAt(state_.CurAccount)->acc_name);
    host_.PaintStatus(state_.Line.StatusText);

    state_.NbMsg = 0;
    if (settings_.checkall) {
        for (int i = 0; i < accounts_.Count(); ++i)
            if (TPOPAcc* acc = accounts_.ObjectAt(i); acc && !acc->inactive)
                acc->last_count = 0;
        // A check-all tick sounds when its sum rose above the previous
        // pass's: that sum is a count too, or the mail still waiting would
        // never sound again.
        state_.PrevTotal = 0;
    } else if (known) {
        accounts_.ObjectAt(state_.CurAccount)->last_count = 0;
    }

    DisplayState& d = state_.Display;
    d.Counter = "0";
    d.FlagMail = false;
    d.Tray = CheckCycle::IdleTrayPicture(settings_);
    d.TrayTip = CheckTexts::TrayTitle;
    host_.Render(d);
}
