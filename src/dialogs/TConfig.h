#pragma once

#include "dialogs/core/AccountListEditor.h"
#include "dialogs/core/OptionValues.h"
#include "dialogs/core/ReminderEditor.h"
#include "dialogs/core/StringListEditor.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AccountWizardOpener;
class DesktopOpener;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QTreeWidget;
class ShellLinks;
class TNextCheckBox;
class TNextComboBox;
class TNextGrpBox;
class TNextImg;
class THotKeyEdit;
class TWebLnk;
class WatcherSession;

// The modal options dialog: six pages behind image tabs on a banner, each
// page built in its own file (TConfig*Page.cpp). The option controls are
// loaded from the session's settings (FillOptions, which only reads them)
// and handed back as OptionValues for the owner to take back on OK through
// the session; the list editors (accounts, filters, pop-up killer,
// reminders) change the session's lists in place and have the session save
// their files at once, whatever the end. The dialog writes no file itself,
// and opens the new-account wizard through the window opener.
class TConfig : public QDialog {
    Q_OBJECT
public:
    TConfig(WatcherSession& session, ShellLinks& links, DesktopOpener& opener, AccountWizardOpener& windows,
            QWidget* parent = nullptr);
    ~TConfig() override;

    // Loads the list boxes and every option control; selects the first
    // account.
    void FillOptions();
    // The option controls as they are now.
    OptionValues Values() const;

    // The accounts page's "加入 ..." and "內容": the wizard (asked of the
    // window opener; the account it adds is selected and saved), and the
    // properties of the selected account.
    void BtnAssistClick();
    void BtPropClick();
    // Shows the properties dialog modally; tests replace it (empty:
    // exec()).
    std::function<void(QDialog&)> ShowAccountDialog;
    // A refusal in a message box with OK; tests replace it.
    std::function<void(const std::string&)> ShowMessage;

    // For tests and screenshots: the page a tab shows.
    enum Page { Opt, Acc, Spam, Popup, Remind, AboutPage };
    void ShowPage(Page page);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The pages' width from the dialog's design.
    static constexpr int kPageWidth = 403;

    void BuildFrame();
    QWidget* BuildGeneralPage();
    QWidget* BuildAccountsPage();
    QWidget* BuildListPage(bool filters);
    QWidget* BuildRemindPage();
    QWidget* BuildAboutPage();

    void ShowValues(const OptionValues& v);
    void ReportSaveError(const std::string& error);

    // Accounts page.
    void ListAccounts();
    void SaveAccountsNow();
    unsigned ProbeWaitMs() const;
    void ShowState();
    // Filter and killer pages.
    struct ListPage {
        std::unique_ptr<StringListEditor> editor;
        QLineEdit* edit = nullptr;
        QListWidget* list = nullptr;
        void Render();
    };
    void SaveFiltersNow();
    void SaveKillerNow();
    // Reminders page.
    void RemindShow();
    void RenderReminders();
    void FitDateColumn();
    void LoadReminder(const TRemind& r);
    void OKClick();
    void AboutClick();

    WatcherSession& session_;
    ShellLinks& links_;
    DesktopOpener& opener_;
    AccountWizardOpener& windows_;
    OptionValues shown_;   // the values the controls were loaded with

    TNextGrpBox* NextGrpBox9 = nullptr;
    std::vector<TNextImg*> tabs_;
    std::vector<QWidget*> pages_;

    // General page.
    TNextComboBox* TypConnect = nullptr;
    TNextCheckBox *ChkForce = nullptr, *ChkAuto = nullptr, *ChkMin = nullptr, *CbAll = nullptr;
    QSpinBox* Min = nullptr;
    TNextCheckBox *ChkAutorun = nullptr, *ChkTray = nullptr, *ChkHide = nullptr, *ChkSendTo = nullptr;
    THotKeyEdit* HK2 = nullptr;
    TNextCheckBox *ChkSnd = nullptr, *ChkStick = nullptr, *CkDisScroll = nullptr;
    TNextCheckBox* ChkNotify = nullptr;   // desktop notification for new mail
    QLineEdit* SndFile = nullptr;
    TNextComboBox* ScrollSpeed = nullptr;
    TNextCheckBox *ChkMail = nullptr, *ChkRAZ = nullptr, *ChkReHide = nullptr;
    QLineEdit* MailClient = nullptr;
    // Accounts page.
    QListWidget* LstAcc = nullptr;
    QRadioButton *ChkAct = nullptr, *ChkInact = nullptr;
    QLineEdit *SmtpName = nullptr, *PortEdit = nullptr, *NbReadLg = nullptr, *SmtpCert = nullptr;
    TNextComboBox* SmtpSecurity = nullptr;
    TNextCheckBox *ChkSmtpAuth = nullptr, *ChkHead = nullptr, *ChkRead = nullptr, *ChkReply = nullptr,
                  *ChkOrg = nullptr;
    std::unique_ptr<AccountListEditor> accounts_;
    // Filter and pop-up killer pages.
    TNextCheckBox *ChkFltr = nullptr, *ChkAutFltr = nullptr, *CkPopup = nullptr;
    QLineEdit* SizeAtt = nullptr;
    THotKeyEdit* HK1 = nullptr;
    ListPage filters_, killer_;
    // Reminders page.
    TNextCheckBox* ChkRemind = nullptr;
    QTreeWidget* LV = nullptr;
    QLineEdit* MemoEdit = nullptr;
    QDateEdit* ChkDate = nullptr;
    QTimeEdit* ChkTime = nullptr;
    TNextComboBox* LstRep = nullptr;
    std::unique_ptr<ReminderEditor> reminders_;
    // About page.
    QLabel *SkName = nullptr, *SkInfo = nullptr;
    TWebLnk *SkAuthor = nullptr, *SkWeb = nullptr;
};
