#include "watcher/core/ReminderTick.h"

#include "config/ConfigFiles.h"
#include "config/DateTime.h"
#include "platform/UserText.h"
#include "watcher/core/ReminderTexts.h"
#include "watcher/core/WallClockFormat.h"
#include "watcher/core/WatcherSession.h"

#include <QDate>
#include <QLocale>
#include <QTime>

ReminderTick::ReminderTick(WatcherSession& session, ReminderHost& clock, WindowOpener& windows)
    : session_(session), clock_(clock), windows_(windows)
{
}

bool ReminderTick::TimeMemoRuns(const WatcherSession& session)
{
    return ::TimeMemoRuns(session.Config(), !session.Lists().RemindList.Empty());
}

std::vector<std::string> ReminderTick::DisplayLines(const TRemind& reminder)
{
    const CalendarDate d = DecodeDate(reminder.date);
    const ClockTime t = DecodeTime(reminder.time);
    const QLocale locale;
    const QString when = locale.toString(QDate(d.year, d.month, d.day), QLocale::ShortFormat) + " " +
                         locale.toString(QTime(t.hour, t.minute, t.second), WallClockFormat(locale));
    // QoRemind.ini holds Big5 from older versions: read as the options
    // dialog reads it, so both show the same text.
    return {"", "", ReminderTexts::Title, when.trimmed().toStdString(), "",
            DecodeUserText(reminder.text).toStdString()};
}

int ReminderTick::FirstDue() const
{
    const ReminderDates::LocalMoment now = clock_.Now();
    const TRemindList& list = session_.Lists().RemindList;
    for (int i = 0; i < list.Count(); ++i)
        if (const TRemind* r = list.ObjectAt(i); r && ReminderDates::IsDue(*r, now))
            return i;
    return -1;
}

void ReminderTick::TimeMemoTimer()
{
    // Reading mail (or a note) comes first, also while the viewer's session
    // opens: the reminder waits for the next tick after the viewer closed.
    WatcherState& state = session_.State();
    if (windows_.ViewerOpen() || state.ViewerSession)
        return;
    // A tick arriving while a check pumps events must not open a second
    // modal window over it.
    if (state.Busy)
        return;
    state.Busy = true;
    const int index = FirstDue();
    if (index < 0) {
        state.Busy = false;
        return;
    }
    // A copy for the display: nothing edits the list while the modal
    // viewer is up (the main window's menu waits behind it, the tray is
    // Busy), but the record must not be read after a change all the same.
    const TRemind reminder = *session_.Lists().RemindList.ObjectAt(index);
    Display(reminder);
    if (index < session_.Lists().RemindList.Count())
        MoveOn(index);
    Save();

    CheckCycleHost& main = session_.Host();
    main.SetTimer(WatcherTimer::TimeMemo, TimeMemoRuns(session_));
    main.PaintStatus(state.Line.ScrollText);
    state.Busy = false;
    session_.Cycle().StartTimers();
}

void ReminderTick::Display(const TRemind& reminder)
{
    WatcherState& state = session_.State();
    CheckCycleHost& main = session_.Host();
    if (!main.IsWindowVisible())
        main.ShowWindow();
    // Whatever playsnd says: a reminder always sounds.
    main.PlaySound(session_.Config().wavsnd);
    state.Display.FlagMail = true;
    main.Render(state.Display);

    state.SessionClosed = true;
    session_.Cycle().StopTimers();
    main.SetTimer(WatcherTimer::TimeMemo, false);

    main.PaintStatus(ReminderTexts::Title);
    windows_.OpenViewer(ViewerMode::Note(state.CurAccount, DisplayLines(reminder)));

    windows_.ReapplyOnTop();
    state.Busy = false;
    if (state.NbMsg < 1) {
        state.Display.FlagMail = false;
        main.Render(state.Display);
    }
}

void ReminderTick::MoveOn(int index)
{
    TRemindList& list = session_.Lists().RemindList;
    TRemind& r = *list.ObjectAt(index);
    if (!ReminderDates::Repeats(r.rappel)) {
        list.DeleteAt(index);
        return;
    }
    if (const std::optional<double> next = ReminderDates::NextDate(r.date, r.rappel)) {
        r.date = *next;
        return;
    }
    StatusLine& line = session_.State().Line;
    line.StatusText = ReminderTexts::CannotReconduct;
    line.RestartScroll = true;
}

void ReminderTick::Save()
{
    std::string error;
    if (session_.SaveReminders(&error))
        return;
    // The reminders in memory are right; the file keeps its old content
    // and says so on the status line.
    StatusLine& line = session_.State().Line;
    line.StatusText = "-Err : " + error;
    line.RestartScroll = true;
}
