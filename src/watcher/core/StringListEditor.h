#pragma once

#include "config/StringLists.h"

#include <functional>
#include <string>

// The editor of a list of texts (spam filter entries, pop-up killer
// entries): an edit field, a list box showing the list line for line, and
// add / change / remove. Every change is saved at once through `save`,
// whatever the dialog's end. The list box renders List() and Selected().
class StringListEditor {
public:
    StringListEditor(TStringList& list, std::function<void()> save);

    const TStringList& List() const { return list_; }
    int Selected() const { return selected_; }   // -1: no line
    std::string Edit;                             // the edit field's text

    // A click on the list box: the line's text goes into the edit.
    void Select(int line);
    // Appends a non-empty edit text, selects the new line, clears the edit.
    void Add();
    // Replaces the selected entry with a non-empty edit text; edit and
    // selection stay, so a second press rewrites the same entry.
    void Change();
    // Removes the selected entry, selects the first line (if any), clears
    // the edit.
    void Remove();

private:
    TStringList& list_;
    std::function<void()> save_;
    int selected_ = -1;
};
