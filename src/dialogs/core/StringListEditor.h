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

    // What a press did. Blank: the edit holds blanks only, which the file
    // cannot keep (its reader ends the list at an entry that trims to
    // nothing, dropping every later one), so nothing changed and the window
    // says why. Nothing: an empty edit or no line, silently.
    enum class Outcome { Done, Nothing, Blank };

    // A line was highlighted (click or keys): its text goes into the edit.
    // Out of range: no line is selected, the edit keeps its text.
    void Select(int line);
    // Appends a non-empty edit text, selects the new line, clears the edit.
    Outcome Add();
    // Replaces the selected entry with a non-empty edit text; edit and
    // selection stay, so a second press rewrites the same entry.
    Outcome Change();
    // Removes the selected entry, selects the first line (if any), clears
    // the edit.
    void Remove();

private:
    TStringList& list_;
    std::function<void()> save_;
    int selected_ = -1;
};
