// The options dialog's frame: the banner with its tabs, the pages it
// switches between, OK and Cancel, and the option controls loaded from the
// settings and read back. Each page is built in its own TConfig*Page.cpp.
#include "dialogs/TConfig.h"

#include "controls/TNextCheckBox.h"
#include "controls/TNextComboBox.h"
#include "controls/TNextGrpBox.h"
#include "controls/TNextImg.h"
#include "dialogs/ConfigTexts.h"
#include "dialogs/DialogParts.h"
#include "dialogs/THotKeyEdit.h"
#include "dialogs/core/ServerSecurity.h"
#include "platform/ShellLinks.h"
#include "watcher/core/WatcherSession.h"

#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

using namespace dialogparts;

namespace {

// Sizes from the dialog's design: the client area, the banner, the pages.
constexpr int kClientWidth = 505;
constexpr int kClientHeight = 386;
// The banner fills the left 100 pixels. Each page starts 2 pixels after it, at x 102, and with
// kPageWidth 403 it ends at 505, the client width.
constexpr int kBannerWidth = 100;
// The row under the pages hangs off this height. The bevel sits at 343 + 3 = 346 and the buttons
// at 343 + 12 = 355. A button is 25 high, so it ends at 380, inside the 386-pixel client area.
constexpr int kPageHeight = 343;
// Tabs stack down the banner from y 120, 25 pixels apart (19 high plus a 6-pixel gap). Tab 0 sits
// at 120 and tab 5 at 245, ending at 264, well inside the 343-high banner.
constexpr int kTabHeight = 19;

}  // namespace

// The list editors are made before the frame is built. The option controls stay empty until the
// owner calls FillOptions.
TConfig::TConfig(WatcherSession& session, ShellLinks& links, DesktopOpener& opener, AccountWizardOpener& windows,
                 QWidget* parent)
    : QDialog(parent), session_(session), links_(links), opener_(opener), windows_(windows)
{
    FixedDialog(this, ConfigTexts::Caption, kClientWidth, kClientHeight);
    // By default a refusal shows in a warning box with the dialog's caption. Tests swap this
    // function out.
    ShowMessage = WarningBox(this, ConfigTexts::Caption);

    // Each editor gets a callback it runs after changing its list, so the session writes that file
    // at once. A failed write is shown in a box and is not thrown. The account editor also gets
    // the default account and the password store.
    accounts_ = std::make_unique<AccountListEditor>(session_.Lists().AccountList, session_.DefaultAccount(),
                                                    [this] { SaveAccountsNow(); }, &session_.Passwords());
    filters_.editor = std::make_unique<StringListEditor>(session_.Lists().FilterList, [this] { SaveFiltersNow(); });
    killer_.editor = std::make_unique<StringListEditor>(session_.Lists().KillerList, [this] { SaveKillerNow(); });
    // Reminders have no save method of their own here, so the session's SaveReminders is called
    // inline, with the same error path as the other lists.
    reminders_ = std::make_unique<ReminderEditor>(session_.Lists().RemindList, [this] {
        std::string error;
        if (!session_.SaveReminders(&error))
            ReportSaveError(error);
    });
    BuildFrame();
}

TConfig::~TConfig() = default;

void TConfig::ReportSaveError(const std::string& error)
{
    // Save and read failures both come here. The error text is shown as it is, under the dialog's
    // caption.
    QMessageBox::critical(this, Q(ConfigTexts::Caption), Q(error));
}

// ------------------------------------------------------------------ frame

void TConfig::BuildFrame()
{
    NextGrpBox9 = Banner(this, "NextGrpBox9", ConfigTexts::Banner, ConfigTexts::BannerComment, kBannerWidth, kPageHeight);

    // The order must match enum Page (Opt, Acc, Spam, Popup, Remind, AboutPage). ShowPage compares
    // a page's index with the enum, and the three arrays below are read by the same index.
    // BuildListPage(true) is the filter page and false the pop-up killer page.
    pages_ = {BuildGeneralPage(), BuildAccountsPage(), BuildListPage(true), BuildListPage(false),
              BuildRemindPage(), BuildAboutPage()};
    const char* captions[] = {ConfigTexts::TabOpt, ConfigTexts::TabAcc, ConfigTexts::TabSpam,
                              ConfigTexts::TabPopup, ConfigTexts::TabRemind, ConfigTexts::About};
    const char* names[] = {"TabOpt", "TabAcc", "TabSpam", "TabPopup", "TabRemind", "About"};
    const char* pageNames[] = {"PanOpt", "PanAcc", "PanSpam", "PanPopup", "PanRemind", "PanAbout"};
    for (int i = 0; i < int(pages_.size()); ++i) {
        QWidget* page = pages_[std::size_t(i)];
        page->setObjectName(pageNames[i]);
        page->setGeometry(kBannerWidth + 2, 0, kPageWidth, kPageHeight);
        auto* tab = new TNextImg(NextGrpBox9);
        tab->setObjectName(names[i]);
        tab->setStyle(TNextImg::niLink);
        tab->setUnderScore(true);
        tab->setCaption(Q(captions[i]));
        tab->setFocusControl(page);
        // For example, tab 2 lands at 120 + 2 * (19 + 6) = 170.
        tab->setGeometry(0, 120 + i * (kTabHeight + 6), kBannerWidth, kTabHeight);
        // i is captured by value, so each tab keeps its own index. It is cast to Page for
        // ShowPage.
        connect(tab, &TNextImg::clicked, this, [this, i] { ShowPage(Page(i)); });
        tabs_.push_back(tab);
    }

    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(4, kPageHeight + 3, kClientWidth - 8, 2);

    auto* ok = new QPushButton(Q(ConfigTexts::Ok), this);
    ok->setObjectName("OK");
    // As the default button, OK takes Enter from any field.
    ok->setDefault(true);
    ok->setGeometry(kClientWidth - 180, kPageHeight + 12, 80, 25);
    connect(ok, &QPushButton::clicked, this, &TConfig::OKClick);
    auto* cancel = new QPushButton(Q(ConfigTexts::Cancel), this);
    cancel->setObjectName("Cancel");
    cancel->setGeometry(kClientWidth - 92, kPageHeight + 12, 80, 25);
    // Cancel only leaves the option controls unread. The list editors have already saved their
    // changes as they were made.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Presses exactly one tab and shows exactly one page. The reminders page and the about page also
// run their refresh (RemindShow, AboutClick) each time their tab is chosen.
void TConfig::ShowPage(Page page)
{
    for (int i = 0; i < int(pages_.size()); ++i) {
        tabs_[std::size_t(i)]->SetDown(i == page);
        pages_[std::size_t(i)]->setVisible(i == page);
    }
    // Both calls run on every choice of the tab, not just the first, so the about page re-reads
    // skin.ini each time.
    if (page == Remind)
        RemindShow();
    if (page == AboutPage)
        AboutClick();
}

// The pages are switched here directly rather than through ShowPage, so opening the dialog does
// not run the reminders or about handlers.
void TConfig::showEvent(QShowEvent* event)
{
    // Every opening starts on the general page.
    for (int i = 0; i < int(pages_.size()); ++i) {
        tabs_[std::size_t(i)]->SetDown(i == Opt);
        pages_[std::size_t(i)]->setVisible(i == Opt);
    }
    // Centres the dialog on the available area of its screen. For a screen centre of (960, 520)
    // and this rect's centre of (252, 192), the top-left corner goes to (708, 328). With no
    // screen, the position is left alone.
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

// Reading the controls is left to the owner, through Values() after exec() returns.
void TConfig::OKClick()
{
    // The owner takes the options back through the session, which writes
    // the filter file's size text and author switch with them.
    accept();
}

// ----------------------------------------------------------- load and read

void TConfig::FillOptions()
{
    // The list boxes are drawn first. Then, if there is any account, the first one is selected in
    // the editor and in the list box, and its active state is shown. With no accounts, the
    // selection is left as it is.
    ListAccounts();
    filters_.Render();
    killer_.Render();
    if (!session_.Lists().AccountList.Empty()) {
        accounts_->Select(0);
        LstAcc->setCurrentRow(0);
        ShowState();
    }
    // The global FillOptions is called with ::, because the member of the same name would hide it.
    // It gets whether the startup and send-to links exist now, so those two boxes follow the links
    // rather than the stored settings alone. shown_ becomes the baseline that Values() starts
    // from.
    shown_ = ::FillOptions(session_.Config(), {links_.StartupLinkExists(), links_.SendToLinkExists()});
    ShowValues(shown_);
}

void TConfig::ShowValues(const OptionValues& v)
{
    TypConnect->setItemIndex(v.TypConnect);
    ChkForce->setChecked(v.ChkForce);
    ChkForce->setEnabled(v.ChkForceEnabled);
    ChkAuto->setChecked(v.ChkAuto);
    ChkMin->setChecked(v.ChkMin);
    Min->setValue(v.Min);
    CbAll->setChecked(v.CbAll);
    ChkAutorun->setChecked(v.ChkAutorun);
    ChkTray->setChecked(v.ChkTray);
    ChkHide->setChecked(v.ChkHide);
    ChkHide->setEnabled(v.ChkHideEnabled);
    ChkSendTo->setChecked(v.ChkSendTo);
    HK2->setHotKeyText(v.HK2);
    ChkSnd->setChecked(v.ChkSnd);
    SndFile->setText(Q(v.SndFile));
    ChkStick->setChecked(v.ChkStick);
    CkDisScroll->setChecked(v.CkDisScroll);
    ScrollSpeed->setItemIndex(v.ScrollSpeed);
    ChkNotify->setChecked(v.ChkNotify);
    ChkMail->setChecked(v.ChkMail);
    MailClient->setText(Q(v.MailClient));
    ChkRAZ->setChecked(v.ChkRAZ);
    ChkReHide->setChecked(v.ChkReHide);
    ChkReHide->setEnabled(v.ChkReHideEnabled);
    SmtpName->setText(Q(v.SmtpName));
    PortEdit->setText(Q(v.PortEdit));
    // A value the file holds but no entry stands for stays selectable as it
    // is, so OK does not turn a typo into "none".
    QStringList security = SmtpSecurity->Items().mid(0, ServerSecurity::kCount);
    int securityIndex = ServerSecurity::IndexOf(v.SmtpSecurity);
    if (securityIndex < 0) {
        security << Q(v.SmtpSecurity);
        securityIndex = ServerSecurity::kCount;
    }
    SmtpSecurity->setItems(security);
    SmtpSecurity->setItemIndex(securityIndex);
    ChkSmtpAuth->setChecked(v.ChkSmtpAuth);
    SmtpCert->setText(Q(v.SmtpCertSha256));
    ChkHead->setChecked(v.ChkHead);
    ChkRead->setChecked(v.ChkRead);
    NbReadLg->setText(Q(v.NbReadLg));
    ChkReply->setChecked(v.ChkReply);
    ChkOrg->setChecked(v.ChkOrg);
    ChkFltr->setChecked(v.ChkFltr);
    ChkAutFltr->setChecked(v.ChkAutFltr);
    SizeAtt->setText(Q(v.SizeAtt));
    CkPopup->setChecked(v.CkPopup);
    HK1->setHotKeyText(v.HK1);
    ChkRemind->setChecked(v.ChkRemind);
}

OptionValues TConfig::Values() const
{
    // Starts from the loaded values, so any field no control sets keeps exactly what was loaded.
    OptionValues v = shown_;
    v.TypConnect = TypConnect->ItemIndex();
    v.ChkForce = ChkForce->Checked();
    // The enabled states are read back too. The tray handler and the connection combo change them
    // while the dialog is open.
    v.ChkForceEnabled = ChkForce->isEnabled();
    v.ChkAuto = ChkAuto->Checked();
    v.ChkMin = ChkMin->Checked();
    v.Min = Min->value();
    v.CbAll = CbAll->Checked();
    v.ChkAutorun = ChkAutorun->Checked();
    v.ChkTray = ChkTray->Checked();
    v.ChkHide = ChkHide->Checked();
    v.ChkHideEnabled = ChkHide->isEnabled();
    v.ChkSendTo = ChkSendTo->Checked();
    // An unchanged field keeps the stored text exactly as it was.
    if (HK2->HotKeyText() != THotKeyEdit::ShownText(shown_.HK2))
        v.HK2 = HK2->HotKeyText();
    v.ChkSnd = ChkSnd->Checked();
    v.SndFile = S(SndFile->text());
    v.ChkStick = ChkStick->Checked();
    v.CkDisScroll = CkDisScroll->Checked();
    v.ScrollSpeed = ScrollSpeed->ItemIndex();
    v.ChkNotify = ChkNotify->Checked();
    v.ChkMail = ChkMail->Checked();
    v.MailClient = S(MailClient->text());
    v.ChkRAZ = ChkRAZ->Checked();
    v.ChkReHide = ChkReHide->Checked();
    v.ChkReHideEnabled = ChkReHide->isEnabled();
    v.SmtpName = S(SmtpName->text());
    v.PortEdit = S(PortEdit->text());
    // The loaded text goes along with the index, which is what lets the entry ShowValues appended
    // at kCount stand for it.
    v.SmtpSecurity = ServerSecurity::OptionValue(SmtpSecurity->ItemIndex(), shown_.SmtpSecurity);
    v.ChkSmtpAuth = ChkSmtpAuth->Checked();
    // Only the fingerprint is trimmed, so spaces picked up when pasting it are dropped. The other
    // text fields are taken as typed.
    v.SmtpCertSha256 = S(SmtpCert->text().trimmed());
    v.ChkHead = ChkHead->Checked();
    v.ChkRead = ChkRead->Checked();
    v.NbReadLg = S(NbReadLg->text());
    v.ChkReply = ChkReply->Checked();
    v.ChkOrg = ChkOrg->Checked();
    v.ChkFltr = ChkFltr->Checked();
    v.ChkAutFltr = ChkAutFltr->Checked();
    v.SizeAtt = S(SizeAtt->text());
    v.CkPopup = CkPopup->Checked();
    // The same rule as HK2: an unchanged field keeps the stored text.
    if (HK1->HotKeyText() != THotKeyEdit::ShownText(shown_.HK1))
        v.HK1 = HK1->HotKeyText();
    v.ChkRemind = ChkRemind->Checked();
    return v;
}
