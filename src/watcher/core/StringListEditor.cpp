/*
 * Edits a TStringList through one edit text and a selected index, where -1 means no line. Select
 * loads a line into Edit. Add, Change and Remove alter the list and call save_ at once. Each does
 * nothing when Edit is empty or the selection is out of range.
 */
#include "watcher/core/StringListEditor.h"

StringListEditor::StringListEditor(TStringList& list, std::function<void()> save)
    : list_(list), save_(std::move(save))
{
}

void StringListEditor::Select(int line)
{
    if (line < 0 || line >= list_.Count())
        return;
    selected_ = line;
    Edit = list_.NameAt(line);
}

void StringListEditor::Add()
{
    if (Edit.empty())
        return;
    selected_ = list_.Append(Edit);
    save_();
    Edit.clear();
}

void StringListEditor::Change()
{
    if (Edit.empty() || selected_ < 0 || selected_ >= list_.Count())
        return;
    list_.SetNameAt(selected_, Edit);
    save_();
}

void StringListEditor::Remove()
{
    if (selected_ < 0 || selected_ >= list_.Count())
        return;
    list_.DeleteAt(selected_);
    save_();
    selected_ = list_.Empty() ? -1 : 0;
    Edit.clear();
}
