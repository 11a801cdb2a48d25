#include "watcher/TMIRLA.h"

#include "config/DateTime.h"
#include "viewer/TMsgList.h"
#include "watcher/core/ReminderTick.h"
#include "watcher/core/WatcherSession.h"

#include <QAction>
#include <QDateTime>

// The main window's side of reminders: the tick's viewer and wall clock.

namespace {

class MainWindowReminders final : public ReminderHost {
public:
    explicit MainWindowReminders(TMIRLA& window) : window_(window) {}

    bool ViewerOpen() const override { return window_.ViewerOpen(); }
    void ShowReminder(const std::vector<std::string>& lines) override { window_.RunNoteViewer(lines); }
    void ReapplyOnTop() override { window_.ReapplyOnTop(); }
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

private:
    TMIRLA& window_;
};

} // namespace

void TMIRLA::TimeMemoTimer()
{
    MainWindowReminders host(*this);
    ReminderTick(*session_, host).TimeMemoTimer();
}

void TMIRLA::RunNoteViewer(const std::vector<std::string>& lines)
{
    TMsgList viewer(*session_, Skin.data(), *opener_, OnTop->isChecked(), this);
    viewer_ = &viewer;
    viewer.Core().ShowText(lines);
    viewer.exec();
    viewer_ = nullptr;
    KeepWindowState();
}
