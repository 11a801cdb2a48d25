// The options dialog's accounts page: the account list and its buttons
// (the wizard through the window opener, the properties dialog), the
// outgoing server and the reading options.
#include "dialogs/TConfig.h"

#include "config/Settings.h"
#include "controls/TNextCheckBox.h"
#include "controls/TNextComboBox.h"
#include "controls/TNextGrpBox.h"
#include "dialogs/ConfigTexts.h"
#include "dialogs/DialogParts.h"
#include "dialogs/TProprietes.h"
#include "watcher/core/AccountWizardOpener.h"
#include "watcher/core/WatcherSession.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>

using namespace dialogparts;

QWidget* TConfig::BuildAccountsPage()
{
    auto* page = new QWidget(this);
    const int w = kPageWidth - 4;

    TNextGrpBox* acc = Group(page, ConfigTexts::GrpAccounts, 0, 0, w, 142);
    LstAcc = List(acc, 10, 20, 200, 112);
    LstAcc->setObjectName("LstAcc");
    // Tells the editor which row is highlighted, then shows that account's active state. It also
    // runs on a click, so clicking the row already selected refreshes the radio buttons.
    const auto selectAccount = [this] {
        accounts_->Select(Highlighted(LstAcc));
        ShowState();
    };
    connect(LstAcc, &QListWidget::itemSelectionChanged, this, selectAccount);
    connect(LstAcc, &QListWidget::itemClicked, this, selectAccount);
    auto* assist = Button(acc, ConfigTexts::BtnAssist, 220, 20);
    auto* prop = Button(acc, ConfigTexts::BtProp, 220, 44);
    connect(assist, &TNextGrpBox::OnClick, this, &TConfig::BtnAssistClick);
    connect(prop, &TNextGrpBox::OnClick, this, &TConfig::BtPropClick);
    auto* del = Button(acc, ConfigTexts::DelAcc, 220, 68);
    connect(del, &TNextGrpBox::OnClick, this, [this] {
        const std::string question = accounts_->DeleteQuestion();
        // An empty question means the editor has nothing to delete. The account is removed only if
        // the user answers Ok, then the list is redrawn from the editor's lines.
        if (question.empty())
            return;
        if (QMessageBox::question(this, Q(ConfigTexts::DeleteCaption), Q(question),
                                  QMessageBox::Ok | QMessageBox::Cancel)
            != QMessageBox::Ok)
            return;
        accounts_->Delete();
        ListAccounts();
    });
    auto* def = Button(acc, ConfigTexts::DefBtn, 220, 92);
    connect(def, &TNextGrpBox::OnClick, this, [this] {
        // The list is redrawn from the editor's lines after the change.
        accounts_->MakeDefault();
        ListAccounts();
    });
    TNextGrpBox* state = Group(acc, ConfigTexts::GrpState, 300, 20, 92, 64);
    ChkAct = new QRadioButton(Q(ConfigTexts::ChkAct), state);
    ChkAct->setGeometry(8, 20, 80, 18);
    ChkInact = new QRadioButton(Q(ConfigTexts::ChkInact), state);
    ChkInact->setGeometry(8, 40, 80, 18);
    // clicked, unlike toggled, is not emitted by setChecked. So ShowState can set the buttons
    // without writing the state back to the account.
    connect(ChkAct, &QRadioButton::clicked, this, [this] { accounts_->SetInactive(false); });
    connect(ChkInact, &QRadioButton::clicked, this, [this] { accounts_->SetInactive(true); });
    assist->setObjectName("BtnAssist");
    prop->setObjectName("BtProp");
    del->setObjectName("DelAcc");
    def->setObjectName("DefBtn");
    ChkAct->setObjectName("ChkAct");
    ChkInact->setObjectName("ChkInact");

    TNextGrpBox* smtp = Group(page, "SMTP", 0, 144, w, 90);
    SmtpName = Edit(smtp, 140, 19, 160);
    Label(smtp, ConfigTexts::SmtpName, 10, 22, -1, SmtpName);
    PortEdit = Edit(smtp, 345, 19, 45);
    Label(smtp, ConfigTexts::PortEdit, 308, 22, -1, PortEdit);
    Label(smtp, ConfigTexts::SmtpSecurity, 10, 45);
    // In ServerSecurity's order: an entry's position is its choice.
    SmtpSecurity = Combo(smtp, {ConfigTexts::SecurityTls, ConfigTexts::SecurityStartTls, ConfigTexts::SecurityNone},
                         140, 42, 100);
    ChkSmtpAuth = Check(smtp, ConfigTexts::ChkSmtpAuth, 255, 45, 135);
    Label(smtp, ConfigTexts::SmtpCert, 10, 68);
    SmtpCert = Edit(smtp, 140, 65, 250);

    TNextGrpBox* read = Group(page, "POP3", 0, 236, w, 106);
    ChkHead = Check(read, ConfigTexts::ChkHead, 10, 22, 380);
    ChkRead = Check(read, ConfigTexts::ChkRead, 10, 42, 110);
    NbReadLg = Edit(read, 125, 39, 45);
    Label(read, ConfigTexts::NbReadLg, 176, 42);
    ChkReply = Check(read, ConfigTexts::ChkReply, 10, 62, 380);
    ChkOrg = Check(read, ConfigTexts::ChkOrg, 10, 82, 380);
    for (auto [widget, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
             {SmtpName, "SmtpName"}, {PortEdit, "PortEdit"}, {SmtpSecurity, "SmtpSecurity"},
             {ChkSmtpAuth, "ChkSmtpAuth"}, {SmtpCert, "SmtpCert"}, {ChkHead, "ChkHead"}, {ChkRead, "ChkRead"},
             {NbReadLg, "NbReadLg"}, {ChkReply, "ChkReply"}, {ChkOrg, "ChkOrg"}})
        widget->setObjectName(name);
    return page;
}

void TConfig::ListAccounts()
{
    // Showing the editor's selection is no new choice of the user's.
    const QSignalBlocker block(LstAcc);
    LstAcc->clear();
    for (const std::string& line : accounts_->Lines())
        LstAcc->addItem(Q(line));
    const int selected = accounts_->Selected();
    // Row -1 clears the list box's current row when the editor has no selection.
    if (selected >= 0)
        LstAcc->setCurrentRow(selected);
    else
        LstAcc->setCurrentRow(-1);
}

void TConfig::SaveAccountsNow()
{
    std::string error;
    // A failed write shows its error but leaves the list changed in memory.
    if (!session_.SaveAccounts(&error))
        ReportSaveError(error);
}

// This bound is handed to the properties dialog for its connection test.
unsigned TConfig::ProbeWaitMs() const { return unsigned(WaitLimitMs(session_.Config().timeout)); }

void TConfig::BtnAssistClick()
{
    // When the wizard reports no new account, nothing changes. Otherwise the editor is told an
    // account was appended, and the list box is redrawn.
    if (!windows_.OpenAccountWizard(session_.Lists().AccountList))
        return;
    accounts_->Appended();
    ListAccounts();
}

void TConfig::BtPropClick()
{
    // Does nothing with no accounts or no selection.
    const int line = accounts_->Selected();
    if (session_.Lists().AccountList.Empty() || line < 0)
        return;
    // The callback redraws the list and saves the accounts each time the properties dialog applies
    // a change.
    TProprietes dialog(session_.Lists().AccountList, line, [this] {
        ListAccounts();
        SaveAccountsNow();
    }, ProbeWaitMs(), this, &session_.Passwords());
    dialog.LoadFields();
    ShowState();
    if (ShowAccountDialog)
        ShowAccountDialog(dialog);
    else
        dialog.exec();
    // The account is selected again after the dialog closes, and the list is redrawn, so the row
    // the user edited stays highlighted.
    accounts_->Select(line);
    ListAccounts();
}

void TConfig::ShowState()
{
    // With no value there is nothing to show, and both radio buttons keep their state. Otherwise
    // the matching button is checked, and the radio group clears the other.
    const std::optional<bool> inactive = accounts_->ShowState();
    if (!inactive)
        return;
    (*inactive ? ChkInact : ChkAct)->setChecked(true);
}
