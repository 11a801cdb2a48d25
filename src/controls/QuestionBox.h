#pragma once

#include <QString>

class QWidget;

// A yes/no question in a message box, before something is lost for good.
// No is the default button and Escape answers no, so a stray key keeps
// what the user has.
bool AskYesNo(QWidget* parent, const QString& caption, const QString& text);

// The same with a check box under the question ("don't ask again"): the
// answer and whether the box was ticked.
struct YesNoAnswer {
    bool yes = false;
    bool checked = false;
};
YesNoAnswer AskYesNo(QWidget* parent, const QString& caption, const QString& text, const QString& checkText);
