#pragma once

#include "composer/core/QoMailCore.h"

#include <QDialog>

#include <string>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TDragFromShell;
class TNextComboBox;
class TNextGrpBox;
class WatcherSession;

// The mail composer (QoMail): a resizable dialog over the shared session.
// It renders what QoMailCore decides and forwards its controls, keys and
// drops to it. `mode`: a new message, a reply (to a message that outlives
// the window) or the files handed over.
class TQoMail : public QDialog, private QoMailHost {
    Q_OBJECT
public:
    TQoMail(WatcherSession& session, ComposeMode mode, QWidget* parent = nullptr);
    ~TQoMail() override;

    TNextGrpBox* Header = nullptr;
    QLabel* Label1 = nullptr;
    TNextComboBox* FromD = nullptr;
    QLabel* TTo = nullptr;
    QLineEdit* MailTo = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* MailCC = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* MailBCC = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* MailSubj = nullptr;
    QLabel* Label4 = nullptr;
    TNextComboBox* AttLst = nullptr;
    TNextGrpBox* AddAttach = nullptr;
    TNextGrpBox* DelAttach = nullptr;
    QFrame* Line = nullptr;
    QPlainTextEdit* MailBody = nullptr;
    QLabel* Failure = nullptr;   // why the last send failed; hidden while none did
    QPushButton* BtSend = nullptr;
    QPushButton* BtStop = nullptr;
    QPushButton* BtClose = nullptr;
    TDragFromShell* DragFromShell1 = nullptr;

    QoMailCore& Core() { return core_; }

    // What the openers do before showing the window.
    void ClearBody();
    void ClearAttachments();
    // A file handed over while the window is open: the new last entry.
    void AddAttachment(const std::string& path);

    // The file dialog of AddAttach; replaceable for tests.
    std::function<std::string()> ChooseAttachment;

    void BtSendClick();
    void BtStopClick();
    void BtCloseClick();
    void AddAttachClick();
    void DelAttachClick();

    void done(int result) override;
    // Every close but the one after a send (close button, Escape, the
    // window manager's close) asks before typed text is lost.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateComponents();
    void FormConstrainedResize();

    // QoMailHost
    void Render(const QoMailForm& form) override;
    void AppendBody(const std::vector<std::string>& lines) override;
    std::vector<std::string> BodyLines() const override;
    void StartEditing() override;
    void SetHeight(int height) override;
    void CloseWindow() override;

    QoMailCore core_;
    bool shown_ = false;
    bool closed_ = false;
    bool rendering_ = false;
};
