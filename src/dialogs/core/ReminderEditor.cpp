#include "dialogs/core/ReminderEditor.h"

#include "config/DateTime.h"
#include "text/AsciiText.h"

#include <algorithm>
#include <cmath>
#include <vector>

void SortReminders(TRemindList& reminds)
{
    // Only the contents move, the entries stay; a stable sort on the day
    // alone gives exactly the order of swapping neighbours whose days are
    // out of order until none are.
    std::vector<TRemind> values;
    for (int i = 0; i < reminds.Count(); ++i)
        values.push_back(reminds.ObjectAt(i) ? *reminds.ObjectAt(i) : TRemind{});
    std::stable_sort(values.begin(), values.end(),
                     [](const TRemind& a, const TRemind& b) { return a.date < b.date; });
    for (int i = 0; i < reminds.Count(); ++i)
        if (TRemind* r = reminds.ObjectAt(i))
            *r = values[std::size_t(i)];
}

std::string ReminderEditor::RepeatText(int rappel)
{
    return rappel >= 0 && rappel <= 4 ? kRepeatItems[rappel] : std::to_string(rappel);
}

ReminderEditor::ReminderEditor(TRemindList& reminds, std::function<void()> save)
    : reminds_(reminds), save_(std::move(save))
{
}

void ReminderEditor::Show()
{
    selected_ = -1;
    SortReminders(reminds_);
}

TRemind* ReminderEditor::SelectedReminder() const
{
    return selected_ >= 0 && selected_ < reminds_.Count() ? reminds_.ObjectAt(selected_) : nullptr;
}

const TRemind* ReminderEditor::Select(int row)
{
    selected_ = row >= 0 && row < reminds_.Count() ? row : -1;
    const TRemind* r = SelectedReminder();
    if (r)
        loadedRepeat_ = r->rappel;
    return r;
}

TRemind ReminderEditor::Build(const std::string& text, double day, int hour, int minute, int repeat) const
{
    TRemind r;
    r.text = text;
    r.date = std::floor(day);
    if (!TryEncodeTime(hour, minute, 0, r.time))
        r.time = 0;
    // A code this version does not know stays as the file had it while the
    // repeat box still shows it; a box the user set gives one of ours.
    r.rappel = std::uint8_t(repeat == loadedRepeat_ ? repeat : std::clamp(repeat, 0, 4));
    return r;
}

ReminderEditor::Outcome ReminderEditor::Add(const std::string& text, double day, int hour, int minute, int repeat)
{
    if (text.empty())
        return Outcome::Nothing;
    if (ascii::Trim(text).empty())
        return Outcome::Blank;
    reminds_.Append("", std::make_unique<TRemind>(Build(text, day, hour, minute, repeat)));
    save_();
    return Outcome::Done;
}

ReminderEditor::Outcome ReminderEditor::Modify(const std::string& text, double day, int hour, int minute,
                                               int repeat)
{
    TRemind* r = SelectedReminder();
    if (!r)
        return Outcome::Nothing;
    if (ascii::Trim(text).empty())
        return Outcome::Blank;
    *r = Build(text, day, hour, minute, repeat);
    save_();
    return Outcome::Done;
}

void ReminderEditor::Delete()
{
    if (!SelectedReminder())
        return;
    reminds_.DeleteAt(selected_);
    selected_ = -1;
    save_();
}

bool ReminderEditor::Rename(const std::string& text)
{
    TRemind* r = SelectedReminder();
    if (!r || ascii::Trim(text).empty())
        return false;
    r->text = text;
    save_();
    return true;
}
