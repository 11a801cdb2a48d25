#pragma once

#include "watcher/core/ReminderDates.h"
#include "watcher/core/WindowOpener.h"

#include <string>
#include <vector>

class WatcherSession;

// What the reminder tick needs besides the session's host and the window
// opener: the wall clock.
class ReminderHost {
public:
    virtual ~ReminderHost() = default;
    // The local wall clock, read anew at every tick: it may have jumped.
    virtual ReminderDates::LocalMoment Now() const = 0;
};

// The reminder timer's tick: shows the first due reminder of RemindList in
// the viewer as a note window, with the sound and the mail flag, then
// removes it (once) or moves it one period on (repeating), writes
// QoRemind.ini and re-arms the timer. One reminder per tick; the others wait
// for the following ticks.
class ReminderTick {
public:
    ReminderTick(WatcherSession& session, ReminderHost& clock, WindowOpener& windows);

    void TimeMemoTimer();

    // The six lines the viewer shows for `reminder`: two empty lines,
    // "QoReminder !", its day in the locale's short date format and its
    // time in the long time format, an empty line, its text.
    static std::vector<std::string> DisplayLines(const TRemind& reminder);
    // TimeMemo runs exactly while reminders are on and there is one.
    static bool TimeMemoRuns(const WatcherSession& session);

private:
    int FirstDue() const;
    void Display(const TRemind& reminder);
    void MoveOn(int index);
    void Save();

    WatcherSession& session_;
    ReminderHost& clock_;
    WindowOpener& windows_;
};
