// The reminder rules without a window: the calendar steps, the due test,
// and the timer's tick against a fake clock and a recording main window,
// with QoRemind.ini read back after every step.
#include "config/ConfigFiles.h"
#include "config/DateTime.h"
#include "FakeCheckHost.h"
#include "platform/UserText.h"
#include "TestServers.h"
#include "watcher/core/ReminderDates.h"
#include "watcher/core/ReminderTexts.h"
#include "watcher/core/ReminderTick.h"
#include "watcher/core/WatcherSession.h"
#include "SessionSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLocale>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using mirla::test::ReadFile;
using mirla::test::TempDir;
using ReminderDates::LocalMoment;
using ::testing::ElementsAre;

namespace {

double Day(int y, int m, int d)
{
    double out = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, out)) << y << "-" << m << "-" << d;
    return out;
}

double Time(int h, int m, int s = 0)
{
    double out = 0;
    EXPECT_TRUE(TryEncodeTime(h, m, s, out));
    return out;
}

std::string Text(double day)
{
    const CalendarDate d = DecodeDate(day);
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

TRemind Reminder(const std::string& text, double day, double time, int rappel)
{
    TRemind r;
    r.text = text;
    r.date = day;
    r.time = time;
    r.rappel = uint8_t(rappel);
    return r;
}

// QoRemind.ini's lines for one reminder.
std::string Memo(int n, const std::string& date, const std::string& time, const std::string& text, int rappel)
{
    return "\r\n[Memo" + std::to_string(n) + "]\r\ndate =" + date + "\r\ntime =" + time + "\r\ntext =" + text +
           "\r\nrappel = " + std::to_string(rappel) + "\r\n";
}

} // namespace

TEST(ReminderDates, NextOccurrenceMovesOnePeriodFromTheReminderDay)
{
    struct Case {
        int rappel;
        int y, m, d;
        const char* next;  // nullptr: no next day
    };
    const Case cases[] = {
        {1, 2003, 12, 31, "2004-1-1"},
        {1, 2004, 2, 28, "2004-2-29"},
        {2, 2003, 2, 28, "2003-3-7"},
        {2, 2003, 12, 25, "2004-1-1"},
        {3, 2003, 12, 15, "2004-1-15"},
        {3, 2003, 3, 31, "2003-5-31"},   // no 31 April
        {3, 2003, 1, 31, "2003-3-31"},   // no 31 February
        {3, 2003, 1, 29, "2003-3-29"},   // not a leap year
        {3, 2004, 1, 29, "2004-2-29"},
        {3, 2003, 12, 31, "2004-1-31"},
        {3, 2003, 8, 31, "2003-10-31"},
        {4, 2003, 3, 5, "2004-3-5"},
        {4, 2004, 2, 29, "2008-2-29"},
        {4, 2096, 2, 29, "2104-2-29"},   // 2100 is no leap year
        {1, 9999, 12, 31, nullptr},      // beyond the calendar
        {3, 9999, 12, 15, nullptr},
        {4, 9996, 2, 29, nullptr},
        {0, 2003, 3, 5, nullptr},        // once
        {7, 2003, 3, 5, nullptr},        // no such repeat: once
    };
    for (const Case& c : cases) {
        const std::optional<double> next = ReminderDates::NextDate(Day(c.y, c.m, c.d), c.rappel);
        SCOPED_TRACE(std::to_string(c.rappel) + " " + std::to_string(c.y) + "-" + std::to_string(c.m) + "-" +
                     std::to_string(c.d));
        if (c.next) {
            ASSERT_TRUE(next);
            EXPECT_EQ(Text(*next), c.next);
        } else {
            EXPECT_FALSE(next) << Text(*next);
        }
    }
    EXPECT_TRUE(ReminderDates::Repeats(1) && ReminderDates::Repeats(4));
    EXPECT_FALSE(ReminderDates::Repeats(0) || ReminderDates::Repeats(5));
}

TEST(ReminderDates, DueComparesTodaysDateAndTheTimeOfDayOnly)
{
    const TRemind r = Reminder("r", Day(2003, 3, 5), Time(10, 0), 0);
    struct Case {
        LocalMoment now;
        bool due;
    };
    const Case cases[] = {
        {{Day(2003, 3, 5), Time(9, 59, 50)}, false},
        {{Day(2003, 3, 5), Time(10, 0, 0)}, true},
        {{Day(2003, 3, 5), Time(23, 59, 59)}, true},
        {{Day(2003, 3, 6), Time(0, 0)}, true},     // a later day, whatever the hour
        {{Day(2003, 3, 4), Time(23, 0)}, false},
        {{Day(2003, 3, 5) + 0.999, Time(9, 0)}, false},  // the date's time part is not looked at
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReminderDates::IsDue(r, c.now), c.due) << Text(c.now.date) << " " << c.now.time;
    // A reminder read with no valid date or time is due at once.
    EXPECT_TRUE(ReminderDates::IsDue(TRemind{}, {Day(2003, 3, 5), 0}));
}

namespace {

// The clock and a recording window opener.
class FakeReminderHost : public ReminderHost, public WindowOpener {
public:
    LocalMoment now;
    bool viewerOpen = false;
    std::vector<std::vector<std::string>> shown;
    int onTopApplied = 0;
    // Runs while the reminder shows (the modal viewer is up).
    std::function<void()> whileShown;

    bool ViewerOpen() const override { return viewerOpen; }
    void OpenViewer(const ViewerMode& mode) override
    {
        EXPECT_EQ(mode.kind, ViewerMode::Kind::Note);
        shown.push_back(mode.lines);
        if (whileShown)
            whileShown();
    }
    void ReapplyOnTop() override { ++onTopApplied; }
    void OpenComposer(const ComposeMode&) override { ADD_FAILURE() << "a reminder opens no composer"; }
    void OpenOptions() override { ADD_FAILURE() << "a reminder opens no options dialog"; }
    bool OpenAccountWizard(TAccountList&) override
    {
        ADD_FAILURE() << "a reminder opens no wizard";
        return false;
    }
    LocalMoment Now() const override { return now; }
};

class ReminderTickTest : public ::testing::Test {
protected:
    ReminderTickTest()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        mirla::test::ChangeConfig(session, [&](Settings& cfg) {
            cfg.remind = true;
            cfg.wavsnd = "/snd/memo.wav";
            cfg.playsnd = false;
        });
    }
    void Add(const TRemind& r) { session.Lists().RemindList.Append("", std::make_unique<TRemind>(r)); }
    void Tick(double day, double time)
    {
        clock.now = {day, time};
        tick.TimeMemoTimer();
    }
    std::string File() const { return ReadFile(dir.Path() + "/QoRemind.ini"); }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& lines : clock.shown)
            out.push_back(lines.back());
        return out;
    }

    TempDir dir{"mirla-remind"};
    FakeCheckHost main;
    WatcherSession session{dir.Path(), main};
    FakeReminderHost clock;
    ReminderTick tick{session, clock, clock};
};

} // namespace

TEST_F(ReminderTickTest, OneShotShowsOnceAtItsMinuteWithEverySideEffectThenLeavesTheFile)
{
    Add(Reminder("dentist", Day(2003, 3, 5), Time(10, 0), 0));
    session.State().NbMsg = 0;
    main.visible = false;
    main.scrollTimer = main.checkTimer = main.timeMemoTimer = true;
    session.State().NetOnline = true;
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.autocheck = true; });
    session.State().Line.ScrollText = "Welcome to Mirla !";

    Tick(Day(2003, 3, 5), Time(9, 59, 50));
    EXPECT_TRUE(clock.shown.empty());
    EXPECT_FALSE(session.State().Busy);
    EXPECT_TRUE(main.timeMemoTimer);

    bool checked = false;
    clock.whileShown = [&] {
        checked = true;
        // While it shows: Busy, no check, scroll or reminder tick, the
        // window shown with the mail flag, the sound played, no session.
        EXPECT_TRUE(session.State().Busy);
        EXPECT_FALSE(main.scrollTimer || main.checkTimer || main.timeMemoTimer);
        EXPECT_TRUE(main.visible);
        EXPECT_TRUE(main.flagMail);
        EXPECT_THAT(main.sounds, ElementsAre("/snd/memo.wav"));
        EXPECT_TRUE(session.State().SessionClosed);
        EXPECT_EQ(main.lastStatus, ReminderTexts::Title);
        // Not removed before the user has seen it.
        EXPECT_EQ(File(), "");
    };
    Tick(Day(2003, 3, 5), Time(10, 0, 20));
    ASSERT_TRUE(checked);
    ASSERT_EQ(clock.shown.size(), 1u);
    EXPECT_THAT(clock.shown[0], ElementsAre("", "", "QoReminder !", "3/5/03 10:00:00 AM", "", "dentist"));
    EXPECT_EQ(session.Lists().RemindList.Count(), 0);
    EXPECT_EQ(File(), "");
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/QoRemind.ini"));
    // Afterwards: flag back (no mail), on-top again, timers back, the
    // reminder timer off with the list empty, the scrolled text redrawn.
    EXPECT_FALSE(session.State().Busy);
    EXPECT_FALSE(main.flagMail);
    EXPECT_EQ(clock.onTopApplied, 1);
    EXPECT_TRUE(main.scrollTimer && main.checkTimer);
    EXPECT_FALSE(main.timeMemoTimer);
    EXPECT_EQ(main.lastStatus, "Welcome to Mirla !");

    Tick(Day(2003, 3, 5), Time(10, 0, 50));
    EXPECT_EQ(clock.shown.size(), 1u);
}

TEST_F(ReminderTickTest, DailyReminderThreeDaysLateShowsAtFourTicksThenWaitsForTomorrow)
{
    Add(Reminder("pills", Day(2003, 3, 2), Time(8, 0), 1));
    session.State().NbMsg = 3;   // mail waiting: the flag stays on afterwards
    const double today = Day(2003, 3, 5);
    const char* dates[] = {"2003:3:3", "2003:3:4", "2003:3:5", "2003:3:6"};
    for (int i = 0; i < 4; ++i) {
        Tick(today, Time(12, i, 30));
        ASSERT_EQ(clock.shown.size(), std::size_t(i + 1));
        EXPECT_EQ(File(), Memo(1, dates[i], "8:0", "pills", 1)) << i;
        EXPECT_TRUE(main.timeMemoTimer);
        EXPECT_TRUE(main.flagMail);
    }
    EXPECT_EQ(clock.shown[0][3], "3/2/03 8:00:00 AM");
    EXPECT_EQ(clock.shown[3][3], "3/5/03 8:00:00 AM");
    Tick(today, Time(12, 2));
    Tick(Day(2003, 3, 6), Time(7, 59, 59));
    EXPECT_EQ(clock.shown.size(), 4u);
    Tick(Day(2003, 3, 6), Time(8, 0, 10));
    EXPECT_EQ(clock.shown.size(), 5u);
    EXPECT_EQ(File(), Memo(1, "2003:3:7", "8:0", "pills", 1));
}

TEST_F(ReminderTickTest, OnePerTickInListOrderAndNoneWhileTheViewerIsOpen)
{
    Add(Reminder("first", Day(2003, 3, 5), Time(9, 0), 2));
    Add(Reminder("later", Day(2003, 3, 9), Time(9, 0), 0));
    Add(Reminder("second", Day(2003, 3, 5), Time(9, 0), 0));

    clock.viewerOpen = true;
    Tick(Day(2003, 3, 5), Time(9, 0, 5));
    EXPECT_TRUE(clock.shown.empty());
    EXPECT_FALSE(session.State().Busy);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/QoRemind.ini"));

    clock.viewerOpen = false;
    Tick(Day(2003, 3, 5), Time(9, 0, 35));
    EXPECT_EQ(File(), Memo(1, "2003:3:12", "9:0", "first", 2) + Memo(2, "2003:3:9", "9:0", "later", 0) +
                          Memo(3, "2003:3:5", "9:0", "second", 0));
    Tick(Day(2003, 3, 5), Time(9, 1, 5));
    EXPECT_EQ(File(), Memo(1, "2003:3:12", "9:0", "first", 2) + Memo(2, "2003:3:9", "9:0", "later", 0));
    Tick(Day(2003, 3, 5), Time(9, 1, 35));
    EXPECT_THAT(Texts(), ElementsAre("first", "second"));

    // A check in progress (Busy, pumping events) keeps the reminder for a
    // later tick rather than opening the viewer inside the check.
    session.State().Busy = true;
    Tick(Day(2003, 3, 12), Time(9, 0));
    EXPECT_EQ(clock.shown.size(), 2u);
    EXPECT_TRUE(session.State().Busy);
    session.State().Busy = false;
    // So does reading mail while its session opens, before the viewer shows.
    session.State().ViewerSession = true;
    Tick(Day(2003, 3, 12), Time(9, 0, 10));
    EXPECT_EQ(clock.shown.size(), 2u);
    session.State().ViewerSession = false;
    Tick(Day(2003, 3, 12), Time(9, 0, 30));
    EXPECT_THAT(Texts(), ElementsAre("first", "second", "first"));
}

TEST_F(ReminderTickTest, MonthlyOnThe31stMovesToTheNextMonthWithOneAndShowsNoError)
{
    Add(Reminder("rent", Day(2003, 1, 31), Time(9, 0), 3));
    Add(Reminder("birthday", Day(2003, 2, 28), Time(9, 0), 4));
    session.State().Line.StatusText = "Connected";
    Tick(Day(2003, 1, 31), Time(9, 30));
    EXPECT_EQ(File(), Memo(1, "2003:3:31", "9:0", "rent", 3) + Memo(2, "2003:2:28", "9:0", "birthday", 4));
    EXPECT_EQ(session.State().Line.StatusText, "Connected");
    // Not shown again in February: nothing is due before the 28th.
    Tick(Day(2003, 2, 27), Time(9, 30));
    EXPECT_EQ(clock.shown.size(), 1u);
}

TEST_F(ReminderTickTest, ADayBeyondTheCalendarKeepsItsDateWithTheErrorText)
{
    Add(Reminder("end", Day(9999, 12, 31), Time(9, 0), 1));
    Tick(Day(9999, 12, 31), Time(10, 0));
    ASSERT_EQ(clock.shown.size(), 1u);
    EXPECT_EQ(session.State().Line.StatusText, ReminderTexts::CannotReconduct);
    EXPECT_TRUE(session.State().Line.RestartScroll);
    EXPECT_EQ(File(), Memo(1, "9999:12:31", "9:0", "end", 1));
}

TEST_F(ReminderTickTest, ClockJumpsNeitherLoseNorRepeatAnOccurrence)
{
    Add(Reminder("standup", Day(2003, 3, 3), Time(9, 0), 2));   // a Monday
    Add(Reminder("call", Day(2003, 3, 3), Time(9, 15), 0));
    // Suspended on Monday at 08:59, resumed on Wednesday at 10:00: both
    // show, at the first two ticks after the resume.
    Tick(Day(2003, 3, 3), Time(8, 59));
    Tick(Day(2003, 3, 5), Time(10, 0));
    Tick(Day(2003, 3, 5), Time(10, 0, 30));
    EXPECT_THAT(Texts(), ElementsAre("standup", "call"));
    EXPECT_EQ(File(), Memo(1, "2003:3:10", "9:0", "standup", 2));
    // The clock goes back (a time-zone change westward): Monday again.
    Tick(Day(2003, 3, 3), Time(9, 30));
    Tick(Day(2003, 3, 4), Time(9, 30));
    EXPECT_EQ(clock.shown.size(), 2u);
    // A reminder inside the hour that daylight saving skips (02:30 on
    // 30 March 2003 in Europe): the clock goes 01:59 -> 03:00, and it shows.
    session.Lists().RemindList.Clear();
    Add(Reminder("dst", Day(2003, 3, 30), Time(2, 30), 0));
    Tick(Day(2003, 3, 30), Time(1, 59, 50));
    Tick(Day(2003, 3, 30), Time(3, 0, 20));
    EXPECT_THAT(Texts(), ElementsAre("standup", "call", "dst"));
}

TEST_F(ReminderTickTest, RemindOffOrEmptyListStopsTheTimerAfterTheDisplay)
{
    Add(Reminder("a", Day(2003, 3, 5), Time(9, 0), 1));
    mirla::test::ChangeConfig(session, [&](Settings& cfg) {
        cfg.remind = false;   // switched off in the options meanwhile
    });
    Tick(Day(2003, 3, 5), Time(9, 0));
    EXPECT_FALSE(main.timeMemoTimer);
    EXPECT_EQ(File(), Memo(1, "2003:3:6", "9:0", "a", 1));
}

TEST(ReminderDisplay, DateAndTimeInTheLocalesFormatsWithoutATimeZone)
{
    const TRemind r = Reminder("tea", Day(2003, 3, 5), Time(14, 5), 0);
    struct Case {
        const char* locale;
        const char* when;
    };
    for (const Case& c : {Case{"en_US", "3/5/03 2:05:00 PM"}, Case{"zh_TW", "2003/3/5 下午2:05:00"},
                          Case{"zh_CN", "2003/3/5 14:05:00"}, Case{"de_DE", "05.03.03 14:05:00"}}) {
        QLocale::setDefault(QLocale(c.locale));
        EXPECT_THAT(ReminderTick::DisplayLines(r), ElementsAre("", "", "QoReminder !", c.when, "", "tea")) << c.locale;
    }
}

TEST(ReminderDisplay, TextReadsAsTheOptionsDialogReadsIt)
{
    // QoRemind.ini from the classic program holds Big5; newer ones UTF-8.
    struct Case {
        const char* bytes;
        const char* shown;
    };
    for (const Case& c : {Case{"\xB6\x7D\xB7\x7C at \xA4\x54\xC2\x49", "開會 at 三點"},
                          Case{"開會 at 三點", "開會 at 三點"}, Case{"caf\xE9", "café"}}) {
        const TRemind r = Reminder(c.bytes, Day(2003, 3, 5), Time(14, 5), 0);
        const std::string shown = ReminderTick::DisplayLines(r).back();
        EXPECT_EQ(shown, c.shown) << c.shown;
        EXPECT_EQ(shown, DecodeUserText(c.bytes).toStdString()) << c.shown;
    }
}
