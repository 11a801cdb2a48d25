#pragma once

#include "dialogs/core/ProprietesCore.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class ProbeWatch;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
struct ProbeResult;
class TNextCheckBox;
class TNextComboBox;
class TNextGrpBox;
class TNextImg;

// The modal dialog that edits one account: a banner with two tabs (main
// information, incoming server), Apply/OK/Cancel. Its rules live in
// ProprietesCore; the server page also carries the connection's protection
// and the pinned certificate, fetched from the server in the background.
class TProprietes : public QDialog {
    Q_OBJECT
public:
    // `listAndSave`: after a successful Apply, the options dialog's list is
    // rebuilt and Accounts.ini rewritten. `waitMs` bounds each wait of the
    // certificate fetch.
    // `passwords`: the keyring's side of saving (none: the file's fields).
    TProprietes(TAccountList& accounts, int accIndex, std::function<void()> listAndSave, unsigned waitMs,
                QWidget* parent = nullptr, AccountPasswords* passwords = nullptr);
    ~TProprietes() override;

    // Loads the fields from the account (the opener does this before
    // showing the dialog).
    void LoadFields();
    // The fields as they stand.
    AccountFields Fields() const;
    const ProprietesCore& Core() const { return core_; }

    // Process ties (tests replace them): a message box with OK; the
    // question whether to trust the certificate described.
    std::function<void(const std::string&)> ShowMessage;
    std::function<bool(const std::string&)> ConfirmTrust;

    void BtApplyClick();
    void BtOkClick();
    // The tab pages: 0 main information, 1 incoming server.
    void ShowTab(int tab);
    // Fetches the server's certificate (connects once) and offers to pin it.
    void BtnCertClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildGeneralPage();
    QWidget* BuildServerPage();
    void EnabApply();
    void CBTypeChange();
    void SecurityChange();
    void BtnSignClick();
    void ShowPin();
    void ShowPasswordWhere();
    void CertFetched(const ProbeResult& result);
    int SecurityIndex() const;

    ProprietesCore core_;
    unsigned waitMs_;
    std::string pin_;   // the fingerprint the fields hold
    std::string unknownSecurity_;   // a stored value none of the entries names
    ProbeWatch* probe_ = nullptr;

    TNextGrpBox* Prop = nullptr;
    TNextImg *TabMain = nullptr, *TabSrv = nullptr;
    QWidget *PanGen = nullptr, *PanProp = nullptr;
    QPushButton *BtOk = nullptr, *BtCancel = nullptr, *BtApply = nullptr;
    QLineEdit *NAccount = nullptr, *SmtpUserName = nullptr, *SmtpMail = nullptr;
    TNextCheckBox* ChkSign = nullptr;
    TNextGrpBox* BtnSign = nullptr;
    TNextComboBox *CBType = nullptr, *CBSecurity = nullptr;
    QLineEdit *HostTxt = nullptr, *PortTxt = nullptr, *UserName = nullptr, *Password = nullptr;
    QLabel* CertLbl = nullptr;
    QLabel* PasswordWhere = nullptr;  // where the password lives
    TNextGrpBox *BtnCert = nullptr, *BtnForget = nullptr;
    QProgressBar* CertBusy = nullptr;
};
