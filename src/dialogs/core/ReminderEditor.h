#pragma once

#include "config/StringLists.h"

#include <functional>
#include <string>

// Sorts reminders by day, earliest first; reminders of the same day keep
// their order whatever their times.
void SortReminders(TRemindList& reminds);

// The reminders page: the list view shows the reminders in list order,
// one row each; the editor fields build a reminder for add and change.
// Every change is saved at once through `save`.
class ReminderEditor {
public:
    static constexpr const char* kRepeatItems[] = {"一次", "日", "週", "月", "年"};

    ReminderEditor(TRemindList& reminds, std::function<void()> save);

    // What a press did. Blank: a text of blanks only, which the file cannot
    // keep (its reader stops at a reminder whose text trims to nothing,
    // dropping every later one), so nothing changed and the window says
    // why. Nothing: Add with an empty text, or no row selected, silently.
    enum class Outcome { Done, Nothing, Blank };

    // The "Repeat" column for a stored repeat code: its item, or the code
    // itself when this version does not know it.
    static std::string RepeatText(int rappel);

    const TRemindList& List() const { return reminds_; }
    int Selected() const { return selected_; }   // -1: no row

    // The page was opened: no selection, the list sorted.
    void Show();
    // A row was selected (click, or Up/Down): the reminder it shows, or
    // null without one. Out of range: no row.
    const TRemind* Select(int row);
    // Appends a reminder built from the editor (a non-empty text only).
    // `hour`/`minute` are the picker's; its seconds are dropped. `repeat`
    // is the repeat box's index: one of the five kinds, or the code of the
    // reminder last loaded into the editor, which stays as it is.
    Outcome Add(const std::string& text, double day, int hour, int minute, int repeat);
    // Sets the selected reminder from the editor (not to an empty text).
    Outcome Modify(const std::string& text, double day, int hour, int minute, int repeat);
    // Removes the selected reminder.
    void Delete();
    // An in-place rename of the selected row; an empty or blank text is
    // refused (false), and the row keeps the reminder's text.
    bool Rename(const std::string& text);

private:
    TRemind Build(const std::string& text, double day, int hour, int minute, int repeat) const;
    TRemind* SelectedReminder() const;

    TRemindList& reminds_;
    std::function<void()> save_;
    int selected_ = -1;
    int loadedRepeat_ = -1;   // the repeat code the editor was loaded with
};
