#include "watcher/TMIRLA.h"

#include "config/DateTime.h"
#include "watcher/core/ReminderTick.h"
#include "watcher/core/WatcherSession.h"

#include <QAction>
#include <QDateTime>

// The main window's side of reminders: the tick's wall clock.

namespace {

class MainWindowReminders final : public ReminderHost {
public:
    ReminderDates::LocalMoment Now() const override
    {
        // Local time, read at each tick: after a resume or a time-zone
        // change the comparison uses the clock as it is now.
        const QDateTime now = QDateTime::currentDateTime();
        const QDate d = now.date();
        const QTime t = now.time();
        ReminderDates::LocalMoment m;
        TryEncodeDate(d.year(), d.month(), d.day(), m.date);
        TryEncodeTime(t.hour(), t.minute(), t.second(), m.time);
        return m;
    }
};

} // namespace

void TMIRLA::TimeMemoTimer()
{
    MainWindowReminders clock;
    ReminderTick(*session_, clock, *this).TimeMemoTimer();
}
