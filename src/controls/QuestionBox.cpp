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
