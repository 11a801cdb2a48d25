/*
 * Tests the plain records, the owning object list and the day-number date helpers. TObjectList
 * pairs each name with an optional owned record, keeps insertion order and duplicates, and throws
 * std::out_of_range on a bad index while leaving the list as it was. Tracked counts live instances
 * to show that deleting, Clear and the list's end free records. Dates count days from 1899-12-30
 * as day 0, with the clock time as a fraction of a day, and impossible dates or times are refused.
 */
#include "config/DateTime.h"
#include "config/StringLists.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts live instances so the tests can see the lists free what they own.
struct Tracked : TRemind {
    // Static and shared by all instances, so each test expects it back at zero once its list is
    // gone.
    static int live;
    Tracked() { ++live; }
    ~Tracked() { --live; }
};
int Tracked::live = 0;

// Builds an owned account with only a name and last_count set, leaving every other field at its
// default.
std::unique_ptr<TPOPAcc> Account(const std::string& name, int lastCount = 0)
{
    auto a = std::make_unique<TPOPAcc>();
    a->acc_name = name;
    a->last_count = lastCount;
    return a;
}

}  // namespace

TEST(Records, StartEmptyZeroAndOff)
{
    TPOPAcc a;
    EXPECT_TRUE(a.acc_name.empty() && a.password.empty() && a.auth_sign.empty());
    EXPECT_EQ(a.port_number, 0);
    EXPECT_EQ(a.last_count, 0);
    EXPECT_FALSE(a.inactive || a.isign);
    EXPECT_EQ(a.web, 0);
    TRemind r;
    EXPECT_EQ(r.date, 0.0);
    EXPECT_EQ(r.time, 0.0);
    EXPECT_EQ(r.rappel, 0);
}

TEST(ObjectList, KeepsOrderAllowsDuplicatesAndInsertsAnywhere)
{
    TAccountList list;
    list.Append("b", Account("b"));
    list.Append("b", Account("b", 7));   // same name: a distinct entry
    list.Insert(0, "a", Account("a"));
    // Index 3 equals Count() at this point, the one valid position past the end, so the names read
    // a, b, b, c.
    list.Insert(3, "c", Account("c"));   // at Count(): same as Append
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.NameAt(0), "a");
    EXPECT_EQ(list.NameAt(1), "b");
    EXPECT_EQ(list.NameAt(2), "b");
    EXPECT_EQ(list.NameAt(3), "c");
    EXPECT_NE(list.ObjectAt(1), list.ObjectAt(2));
    EXPECT_EQ(list.ObjectAt(2)->last_count, 7);

    list.DeleteAt(1);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.ObjectAt(1)->last_count, 7);
    // Append with only a name stores no record, so ObjectAt gives nullptr for that entry.
    list.Append("n");
    EXPECT_EQ(list.ObjectAt(3), nullptr);
}

TEST(ObjectList, IndexOutsideThrowsAndLeavesListAlone)
{
    TAccountList list;
    list.Append("only", Account("only"));
    for (int bad : {-1, 1, 999}) {
        EXPECT_THROW(list.NameAt(bad), std::out_of_range) << bad;
        EXPECT_THROW(list.ObjectAt(bad), std::out_of_range) << bad;
        EXPECT_THROW(list.DeleteAt(bad), std::out_of_range) << bad;
    }
    // With one entry, Insert at 2 is past Count() and throws, as does -1.
    EXPECT_THROW(list.Insert(2, "x"), std::out_of_range);
    EXPECT_THROW(list.Insert(-1, "x"), std::out_of_range);
    EXPECT_EQ(list.Count(), 1);

    // Count() is 0, so reading or deleting index 0 throws and Insert at 1 does too.
    TFilterList words;
    EXPECT_THROW(words.NameAt(0), std::out_of_range);
    EXPECT_THROW(words.DeleteAt(0), std::out_of_range);
    EXPECT_THROW(words.Insert(1, "x"), std::out_of_range);
}

TEST(ObjectList, DeletingAndClearingFreeTheOwnedRecords)
{
    {
        TObjectList<Tracked> list;
        for (int i = 0; i < 3; ++i)
            list.Append("", std::make_unique<Tracked>());
        EXPECT_EQ(Tracked::live, 3);
        list.DeleteAt(1);
        EXPECT_EQ(Tracked::live, 2);
        list.Clear();
        EXPECT_EQ(Tracked::live, 0);
        list.Append("", std::make_unique<Tracked>());
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);   // the list's end frees the rest
}

TEST(StringList, BasicOperations)
{
    TKillerList list;
    list.Append("casino");
    list.Append("casino");
    list.Insert(1, "poker");
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.NameAt(1), "poker");
    list.SetNameAt(1, "slots");
    list.DeleteAt(0);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"slots", "casino"}));
    list.Clear();
    EXPECT_TRUE(list.Empty());
}

TEST(AccountList, ResetLastCountsMarksEveryAccountUnchecked)
{
    TAccountList list;
    list.Append("a", Account("a", 5));
    list.Append("b", Account("b", -1));
    // The 5 and the -1 both become -2: the reset overwrites every count, whatever it held.
    list.ResetLastCounts();
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.ObjectAt(i)->last_count, -2);
}

TEST(DayNumbers, CalendarDatesAndBack)
{
    // Day 0 is 1899-12-30, so 1900-01-01 is day 2. 1900-03-01 is day 61 because no 29 February
    // 1900 is counted.
    struct Case {
        int y, m, d;
        double day;
    } cases[] = {
        {1899, 12, 30, 0}, {1899, 12, 31, 1}, {1900, 1, 1, 2}, {1899, 12, 29, -1},
        {1900, 3, 1, 61},   // 1900 is no leap year
        {2003, 3, 5, 37685}, {2000, 2, 29, 36585}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
    };
    for (const Case& c : cases) {
        double day = -1e9;
        ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, day)) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(day, c.day) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(DecodeDate(day), (CalendarDate{c.y, c.m, c.d}));
        EXPECT_EQ(DecodeDate(day + 0.75), (CalendarDate{c.y, c.m, c.d})) << "a time never moves the day";
    }
}

TEST(DayNumbers, DatesThatDoNotExistAreRefused)
{
    // out starts at 123 and must still hold it after every refused date, so a failed encode writes
    // nothing.
    double out = 123;
    for (auto [y, m, d] : {std::tuple{2003, 2, 29}, {1900, 2, 29}, {2003, 13, 1}, {2003, 0, 1},
                           {2003, 4, 31}, {2003, 1, 0}, {0, 1, 1}, {10000, 1, 1}})
        EXPECT_FALSE(TryEncodeDate(y, m, d, out)) << y << "-" << m << "-" << d;
    EXPECT_EQ(out, 123);
    EXPECT_TRUE(TryEncodeDate(2004, 2, 29, out));
}

TEST(DayNumbers, ClockTimesAndBack)
{
    double t = -1;
    // Noon is half a day, so 12:00:00 encodes to 0.5.
    ASSERT_TRUE(TryEncodeTime(12, 0, 0, t));
    EXPECT_EQ(t, 0.5);
    for (int h = 0; h < 24; ++h)
        for (int m = 0; m < 60; ++m) {
            ASSERT_TRUE(TryEncodeTime(h, m, 0, t));
            ASSERT_EQ(DecodeTime(t), (ClockTime{h, m, 0})) << h << ":" << m;
            // What a date + time sum gives back must keep the minute.
            ASSERT_EQ(DecodeTime(37685.0 + t - 37685.0), (ClockTime{h, m, 0})) << h << ":" << m;
        }
    // 9 hours is 9/24 and 5 minutes is 5/1440 of a day. Added to day 37685 (2003-03-05), the
    // fraction still decodes to 9:05.
    EXPECT_EQ(DecodeTime(37685.0 + 9.0 / 24 + 5.0 / 1440), (ClockTime{9, 5, 0}));
    for (auto [h, m, s] : {std::tuple{24, 0, 0}, {-1, 0, 0}, {0, 60, 0}, {0, 0, 60}})
        EXPECT_FALSE(TryEncodeTime(h, m, s, t));
}
