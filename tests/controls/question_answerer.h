#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

// Answers each question box (AskYesNo) that opens while it lives, as a
// user would: ticks the check box when told to, then presses the button
// given. Keeps what the last box said.
class QuestionAnswerer {
public:
    QuestionAnswerer()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    void Answer(QMessageBox::StandardButton button, bool tick = false)
    {
        button_ = button;
        tick_ = tick;
    }

    int asked = 0;
    QString text, checkText, yesText, noText;

private:
    void Poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != "Question" || !box->isVisible())
            return;
        ++asked;
        text = box->text();
        checkText = box->checkBox() ? box->checkBox()->text() : QString();
        yesText = box->button(QMessageBox::Yes)->text();
        noText = box->button(QMessageBox::No)->text();
        if (tick_ && box->checkBox())
            box->checkBox()->setChecked(true);
        box->button(button_)->click();
    }

    QTimer timer_;
    QMessageBox::StandardButton button_ = QMessageBox::No;
    bool tick_ = false;
};
