#pragma once

#include "dialogs/core/AssistCore.h"

#include <QDialog>

#include <functional>
#include <string>

class ProbeWatch;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
struct ProbeResult;
class TNextComboBox;
class TNextGrpBox;

// The modal five-step wizard that collects a new account and appends it to
// the account list (Done() says so afterwards; the wizard writes no file).
// Its rules live in AssistCore. On the way from step 4 to 5 a POP3 account
// is tried in the background (login and STAT) and the last page says how
// it went; the user may go back and fix it, trust the server's certificate,
// or finish anyway.
class TAssist : public QDialog {
    Q_OBJECT
public:
    // `waitMs` bounds each wait of the connection test.
    TAssist(TAccountList& accounts, unsigned waitMs, QWidget* parent = nullptr);
    ~TAssist() override;

    bool Done() const { return core_.Done(); }
    const AssistCore& Core() const { return core_; }

    // Process ties (tests replace them): a message box with OK; the
    // question whether to trust the certificate described.
    std::function<void(const std::string&)> ShowMessage;
    std::function<bool(const std::string&)> ConfirmTrust;

    void SuivClick();
    void PrevClick();
    // Pins the certificate the last test was shown, once the user agrees,
    // and tests again.
    void TrustClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* Page(int step);
    void BuildPages();
    void HidePages();
    void ShowPage();
    void Changed();
    void CBTypeChange();
    void SecurityChange();
    void StartTest();
    void Tested(const ProbeResult& result);

    AssistCore core_;
    unsigned waitMs_;
    ProbeWatch* probe_ = nullptr;
    std::string offered_;        // the certificate the test offers to trust, described
    std::string offeredSha256_;  // and its fingerprint

    TNextGrpBox* Titre = nullptr;
    QLabel* State = nullptr;
    QWidget *PanName = nullptr, *PanMail = nullptr, *PanPOP = nullptr, *PanLogin = nullptr, *PanFin = nullptr;
    QPushButton *Prev = nullptr, *Suiv = nullptr, *Annul = nullptr;
    QLineEdit *EdName = nullptr, *EdMail = nullptr, *EdPop = nullptr, *EdPort = nullptr, *EdLogin = nullptr,
              *EdPass = nullptr, *EdNamCpt = nullptr;
    TNextComboBox *CBType = nullptr, *CBSecurity = nullptr;
    QLabel* TestLbl = nullptr;
    QProgressBar* TestBusy = nullptr;
    QPushButton *BtnTrust = nullptr, *BtnRetry = nullptr;
};
