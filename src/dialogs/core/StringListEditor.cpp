/*
 * Edits a TStringList through the Edit text and a selected index. Select loads a line into the
 * edit, while Add, Change and Remove write to the list and save at once. The index is checked
 * against the list's current count before each use.
 */
#include "dialogs/core/StringListEditor.h"

#include "text/AsciiText.h"

StringListEditor::StringListEditor(TStringList& list, std::function<void()> save)
    : list_(list), save_(std::move(save))
{
}

void StringListEditor::Select(int line)
{
    if (line < 0 || line >= list_.Count()) {
        selected_ = -1;
        return;
    }
    selected_ = line;
    Edit = list_.NameAt(line);
}

StringListEditor::Outcome StringListEditor::Add()
{
    if (Edit.empty())
        return Outcome::Nothing;
    if (ascii::Trim(Edit).empty())
        return Outcome::Blank;
    // Append's return value is taken as the new line's index.
    selected_ = list_.Append(Edit);
    save_();
    Edit.clear();
    return Outcome::Done;
}

StringListEditor::Outcome StringListEditor::Change()
{
    // An empty edit or a selection outside the list does nothing.
    if (Edit.empty() || selected_ < 0 || selected_ >= list_.Count())
        return Outcome::Nothing;
    if (ascii::Trim(Edit).empty())
        return Outcome::Blank;
    list_.SetNameAt(selected_, Edit);
    save_();
    return Outcome::Done;
}

void StringListEditor::Remove()
{
    if (selected_ < 0 || selected_ >= list_.Count())
        return;
    list_.DeleteAt(selected_);
    save_();
    // After a removal the first line is selected, not the removed line's neighbour.
    selected_ = list_.Empty() ? -1 : 0;
    Edit.clear();
}
