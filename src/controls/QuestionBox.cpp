#include "controls/QuestionBox.h"

#include <QCheckBox>
#include <QMessageBox>

namespace {

YesNoAnswer Ask(QWidget* parent, const QString& caption, const QString& text, const QString* checkText)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName("Question");
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    QCheckBox* check = nullptr;
    if (checkText) {
        check = new QCheckBox(*checkText, &box);
        box.setCheckBox(check);
    }
    // Over the window it asks about: Qt's own placement puts it over the
    // program's main window when the asking window is a frameless one.
    if (parent) {
        box.adjustSize();
        box.move(parent->window()->geometry().center() - box.rect().center());
    }
    YesNoAnswer answer;
    answer.yes = box.exec() == QMessageBox::Yes;
    answer.checked = check && check->isChecked();
    return answer;
}

} // namespace

bool AskYesNo(QWidget* parent, const QString& caption, const QString& text)
{
    return Ask(parent, caption, text, nullptr).yes;
}

YesNoAnswer AskYesNo(QWidget* parent, const QString& caption, const QString& text, const QString& checkText)
{
    return Ask(parent, caption, text, &checkText);
}
