/*
 * Builds and runs the account dialog: a banner with two link tabs switching between the general
 * page and the server page, and OK, Cancel and Apply underneath. LoadFields copies an
 * AccountFields from ProprietesCore into the widgets, and Fields reads them back. Each edit calls
 * EnabApply, which lets the core decide whether Apply is enabled; Apply and OK hand Fields() to
 * the core and show each message it returns. The pinned fingerprint lives in pin_, which ShowPin
 * displays. The certificate button starts a ProbeWatch, whose Finished signal reaches CertFetched;
 * that may replace pin_ once ConfirmTrust agrees.
 */
#include "dialogs/TProprietes.h"

#include "controls/TNextCheckBox.h"
#include "controls/TNextComboBox.h"
#include "controls/TNextGrpBox.h"
#include "controls/TNextImg.h"
#include "dialogs/DialogParts.h"
#include "dialogs/ProbeWatch.h"
#include "dialogs/ProprietesTexts.h"
#include "dialogs/core/AccountTexts.h"
#include "dialogs/core/ServerSecurity.h"

#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

using namespace dialogparts;

namespace {

// Sizes from the dialog's design: the client area, the banner, the pages.
constexpr int kClientWidth = 403;
constexpr int kClientHeight = 359;
constexpr int kBannerWidth = 106;
constexpr int kBannerHeight = 316;
constexpr int kPageX = kBannerWidth + 4;
// kPageX is 106 + 4 = 110, and the pages are 403 − 110 − 4 = 289 pixels wide.
constexpr int kPageWidth = kClientWidth - kPageX - 4;

}  // namespace

TProprietes::TProprietes(TAccountList& accounts, int accIndex, std::function<void()> listAndSave, unsigned waitMs,
                         QWidget* parent, AccountPasswords* passwords)
    : QDialog(parent), core_(accounts, accIndex, std::move(listAndSave), passwords), waitMs_(waitMs)
{
    FixedDialog(this, ProprietesTexts::Caption, kClientWidth, kClientHeight);
    // ShowMessage and ConfirmTrust are set to real boxes here, before any handler can call them.
    ShowMessage = WarningBox(this, ProprietesTexts::Caption);
    ConfirmTrust = TrustQuestion(this);
    probe_ = new ProbeWatch(this);
    // Finished reaches CertFetched when a background fetch ends, and that hides the busy bar
    // again.
    connect(probe_, &ProbeWatch::Finished, this, &TProprietes::CertFetched);

    Prop = Banner(this, "Prop", ProprietesTexts::Banner, nullptr, kBannerWidth, kBannerHeight);

    PanGen = BuildGeneralPage();
    PanProp = BuildServerPage();
    PanGen->setObjectName("PanGen");
    PanProp->setObjectName("PanProp");
    // captions and pages are parallel arrays; index i is the tab number ShowTab takes. The tabs
    // sit at y 120 and 145.
    const char* captions[] = {ProprietesTexts::TabMain, ProprietesTexts::TabSrv};
    QWidget* pages[] = {PanGen, PanProp};
    for (int i = 0; i < 2; ++i) {
        pages[i]->setGeometry(kPageX, 0, kPageWidth, kBannerHeight);
        auto* tab = new TNextImg(Prop);
        tab->setObjectName(i == 0 ? "TabMain" : "TabSrv");
        tab->setStyle(TNextImg::niLink);
        tab->setUnderScore(true);
        tab->setCaption(Q(captions[i]));
        tab->setFocusControl(pages[i]);
        tab->setGeometry(0, 120 + i * 25, kBannerWidth, 19);
        // i is captured by value, so each tab opens its own page.
        connect(tab, &TNextImg::clicked, this, [this, i] { ShowTab(i); });
        (i == 0 ? TabMain : TabSrv) = tab;
    }

    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(4, kBannerHeight + 3, kClientWidth - 8, 2);
    BtOk = new QPushButton(Q(ProprietesTexts::BtOk), this);
    BtCancel = new QPushButton(Q(ProprietesTexts::BtCancel), this);
    BtApply = new QPushButton(Q(ProprietesTexts::BtApply), this);
    BtOk->setObjectName("BtOk");
    BtCancel->setObjectName("BtCancel");
    BtApply->setObjectName("BtApply");
    BtOk->setDefault(true);
    // The three 80-wide buttons start at x 145, 231 and 317 with 6-pixel gaps; the last ends at
    // 397, 6 from the right edge.
    BtOk->setGeometry(kClientWidth - 258, kBannerHeight + 12, 80, 25);
    BtCancel->setGeometry(kClientWidth - 172, kBannerHeight + 12, 80, 25);
    BtApply->setGeometry(kClientWidth - 86, kBannerHeight + 12, 80, 25);
    // Apply starts disabled; only EnabApply, through the core, turns it on.
    BtApply->setEnabled(false);
    connect(BtOk, &QPushButton::clicked, this, &TProprietes::BtOkClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtApply, &QPushButton::clicked, this, &TProprietes::BtApplyClick);
    // Both pages start visible, so one tab has to be chosen here.
    ShowTab(0);
}

TProprietes::~TProprietes() = default;

QWidget* TProprietes::BuildGeneralPage()
{
    auto* page = new QWidget(this);
    const int w = kPageWidth;
    TNextGrpBox* name = Group(page, ProprietesTexts::GrpName, 0, 0, w, 52);
    // Edits start at x 110 and are 289 − 120 = 169 wide, ending 10 pixels inside the group.
    NAccount = Edit(name, 110, 22, w - 120);
    Label(name, ProprietesTexts::NAccount, 10, 25, -1, NAccount);

    TNextGrpBox* user = Group(page, ProprietesTexts::GrpUser, 0, 56, w, 78);
    SmtpUserName = Edit(user, 110, 22, w - 120);
    Label(user, ProprietesTexts::SmtpUserName, 10, 25, -1, SmtpUserName);
    SmtpMail = Edit(user, 110, 48, w - 120);
    Label(user, ProprietesTexts::SmtpMail, 10, 51, -1, SmtpMail);

    TNextGrpBox* sign = Group(page, ProprietesTexts::GrpSign, 0, 138, w, 84);
    Note(sign, ProprietesTexts::SignExplain, 10, 22, w - 20, 30);
    ChkSign = Check(sign, ProprietesTexts::ChkSign, 10, 58, 120);
    BtnSign = Button(sign, "...", 135, 55, w - 145);
    connect(BtnSign, &TNextGrpBox::OnClick, this, &TProprietes::BtnSignClick);

    for (QLineEdit* e : {NAccount, SmtpUserName, SmtpMail})
        connect(e, &QLineEdit::textChanged, this, &TProprietes::EnabApply);
    connect(ChkSign, &TNextCheckBox::OnClick, this, &TProprietes::EnabApply);
    NAccount->setObjectName("NAccount");
    SmtpUserName->setObjectName("SmtpUserName");
    SmtpMail->setObjectName("SmtpMail");
    ChkSign->setObjectName("ChkSign");
    BtnSign->setObjectName("BtnSign");
    return page;
}

QWidget* TProprietes::BuildServerPage()
{
    auto* page = new QWidget(this);
    const int w = kPageWidth;
    TNextGrpBox* server = Group(page, ProprietesTexts::GrpServer, 0, 0, w, 180);
    Label(server, ProprietesTexts::CBType, 10, 23);
    // The entry order is the index ProprietesCore works with; BtnCertClick compares it with
    // ProprietesCore::Imap.
    CBType = Combo(server, {AccountTexts::Pop3, AccountTexts::Imap, AccountTexts::Hotmail, AccountTexts::Yahoo}, 150, 20,
                   w - 160);
    HostTxt = Edit(server, 10, 62, w - 20);
    Label(server, ProprietesTexts::HostTxt, 10, 44, -1, HostTxt);
    Label(server, AccountTexts::Security, 10, 91);
    // The entry order is ServerSecurity's index. LoadFields appends one more entry, at index
    // kCount, for a stored value none of these name.
    CBSecurity = Combo(server, {AccountTexts::SecurityTls, AccountTexts::SecurityStartTls, AccountTexts::SecurityNone},
                       80, 88, 90);
    PortTxt = Edit(server, w - 60, 88, 50);
    Label(server, ProprietesTexts::PortTxt, w - 110, 91, -1, PortTxt);
    // The pinned fingerprint, with the buttons that fetch and forget it.
    Label(server, AccountTexts::Certificate, 10, 118);
    BtnCert = Button(server, AccountTexts::ShowCertificate, w - 150, 115, 84);
    BtnForget = Button(server, AccountTexts::ForgetCertificate, w - 60, 115, 50);
    CertBusy = new QProgressBar(server);
    // A 0-to-0 range makes the bar a busy indicator with no progress value.
    CertBusy->setRange(0, 0);
    CertBusy->setTextVisible(false);
    CertBusy->setGeometry(10, 135, w - 20, 4);
    CertBusy->hide();
    CertLbl = new QLabel(server);
    // Plain text keeps the fingerprint and messages from being read as rich text.
    CertLbl->setTextFormat(Qt::PlainText);
    CertLbl->setWordWrap(true);
    CertLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CertLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    CertLbl->setGeometry(10, 140, w - 20, 38);
    QFont small = CertLbl->font();
    small.setPixelSize(10);
    CertLbl->setFont(small);

    TNextGrpBox* login = Group(page, ProprietesTexts::GrpLogin, 0, 182, w, 134);
    Note(login, ProprietesTexts::LoginExplain, 10, 20, w - 20, 28);
    // Closer together than the other pages' fields: the note saying where
    // the password lives sits under it, above the two lines of the web note.
    UserName = Edit(login, 80, 48, w - 90);
    Label(login, ProprietesTexts::UserName, 10, 51, -1, UserName);
    Password = PasswordEdit(login, 80, 72, w - 90);
    Label(login, ProprietesTexts::Password, 10, 75, -1, Password);
    PasswordWhere = Note(login, "", 10, 94, w - 20, 14);
    PasswordWhere->setFont(small);
    QLabel* web = Note(login, ProprietesTexts::WebNote, 10, 108, w - 20, 26);
    web->setFont(small);

    for (QLineEdit* e : {HostTxt, PortTxt, UserName, Password})
        connect(e, &QLineEdit::textChanged, this, &TProprietes::EnabApply);
    // The fetch button needs a non-blank host, so each host change re-runs ShowPin.
    connect(HostTxt, &QLineEdit::textChanged, this, [this] { ShowPin(); });
    connect(CBType, &TNextComboBox::OnChange, this, &TProprietes::CBTypeChange);
    connect(CBSecurity, &TNextComboBox::OnChange, this, &TProprietes::SecurityChange);
    connect(BtnCert, &TNextGrpBox::OnClick, this, &TProprietes::BtnCertClick);
    // Forget clears only the dialog's pin_; the account changes when Apply passes Fields() with an
    // empty CertSha256.
    connect(BtnForget, &TNextGrpBox::OnClick, this, [this] {
        pin_.clear();
        ShowPin();
        EnabApply();
    });
    for (auto [widget, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
             {CBType, "CBType"}, {HostTxt, "HostTxt"}, {PortTxt, "PortTxt"}, {CBSecurity, "CBSecurity"},
             {CertLbl, "CertLbl"}, {BtnCert, "BtnCert"}, {BtnForget, "BtnForget"}, {CertBusy, "CertBusy"},
             {UserName, "UserName"}, {Password, "Password"}, {PasswordWhere, "PasswordWhere"}})
        widget->setObjectName(name);
    return page;
}

void TProprietes::LoadFields()
{
    // The setText calls fire textChanged and so EnabApply. showEvent disables Apply again when the
    // dialog is shown.
    const AccountFields f = core_.Load();
    NAccount->setText(Q(f.NAccount));
    HostTxt->setText(Q(f.HostTxt));
    UserName->setText(Q(f.UserName));
    Password->setText(Q(f.Password));
    ShowPasswordWhere();
    PortTxt->setText(Q(f.PortTxt));
    SmtpUserName->setText(Q(f.SmtpUserName));
    SmtpMail->setText(Q(f.SmtpMail));
    ChkSign->setChecked(f.ChkSign);
    BtnSign->setCaption(Q(core_.SignCaption()));
    // The extra entry is appended before setItemIndex, so the stored kind has an item to select
    // and Fields returns the same index.
    if (f.CBType == ProprietesCore::kStoredKind) {
        // Shown as it stands, so OK does not turn it into one of ours.
        QStringList items = CBType->Items();
        CBType->setItems(items << Q(ProprietesTexts::UnknownKind) + QString(" (%1)").arg(core_.StoredWeb()));
    }
    CBType->setItemIndex(f.CBType);
    const int security = ServerSecurity::IndexOf(f.Security);
    // The unknown value is kept in unknownSecurity_ and shown as the appended entry at kCount, so
    // Fields gives the stored text back unchanged.
    if (security < 0) {
        // Shown as it stands, so OK does not turn a typo into another kind.
        unknownSecurity_ = f.Security;
        QStringList items = CBSecurity->Items();
        CBSecurity->setItems(items << Q(f.Security));
        CBSecurity->setItemIndex(ServerSecurity::kCount);
    } else {
        CBSecurity->setItemIndex(security);
    }
    pin_ = f.CertSha256;
    // CBTypeChange runs last so the core sees every loaded field when it applies the kind's rules
    // to host, port and enabled state.
    CBTypeChange();
    ShowPin();
}

int TProprietes::SecurityIndex() const { return CBSecurity->ItemIndex(); }

AccountFields TProprietes::Fields() const
{
    AccountFields f;
    f.NAccount = S(NAccount->text());
    f.SmtpUserName = S(SmtpUserName->text());
    f.SmtpMail = S(SmtpMail->text());
    f.ChkSign = ChkSign->Checked();
    f.CBType = CBType->ItemIndex();
    f.HostTxt = S(HostTxt->text());
    f.PortTxt = S(PortTxt->text());
    f.UserName = S(UserName->text());
    f.Password = S(Password->text());
    // An index at kCount or beyond means the appended unknown entry, so the stored text goes back
    // instead of a key.
    f.Security = SecurityIndex() >= ServerSecurity::kCount ? unknownSecurity_ : ServerSecurity::KeyOf(SecurityIndex());
    f.CertSha256 = pin_;
    return f;
}

void TProprietes::showEvent(QShowEvent* event)
{
    // A window brought back from the task bar keeps its state.
    if (event->spontaneous()) {
        QDialog::showEvent(event);
        return;
    }
    core_.FormShow();
    BtApply->setEnabled(false);
    ShowTab(0);
    Prop->setComment(NAccount->text());
    // Moving by the difference of the two centres places the dialog in the middle of the screen's
    // available area.
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

// A value other than 0 or 1 hides both pages and leaves both tabs up.
void TProprietes::ShowTab(int tab)
{
    TabMain->SetDown(tab == 0);
    TabSrv->SetDown(tab == 1);
    PanGen->setVisible(tab == 0);
    PanProp->setVisible(tab == 1);
}

void TProprietes::EnabApply()
{
    core_.EnabApply();
    BtApply->setEnabled(core_.ApplyEnabled());
}

void TProprietes::CBTypeChange()
{
    // TypeChosen may rewrite host and port for the chosen kind. Each one is set only when it
    // differs, so no needless textChanged reaches EnabApply.
    AccountFields f = Fields();
    core_.TypeChosen(f);
    if (Q(f.HostTxt) != HostTxt->text())
        HostTxt->setText(Q(f.HostTxt));
    if (Q(f.PortTxt) != PortTxt->text())
        PortTxt->setText(Q(f.PortTxt));
    // Host, port and security are enabled only for kinds ServerFieldsEnabled allows.
    const bool pop3 = ProprietesCore::ServerFieldsEnabled(CBType->ItemIndex());
    for (QWidget* w : std::initializer_list<QWidget*>{HostTxt, PortTxt, CBSecurity})
        w->setEnabled(pop3);
    ShowPin();
    EnabApply();
}

void TProprietes::SecurityChange()
{
    // A port is proposed only for a known security entry; ProposedPort returning nothing leaves
    // the port as typed.
    if (SecurityIndex() < ServerSecurity::kCount)
        if (std::optional<std::string> port =
                ProprietesCore::ProposedPort(S(PortTxt->text()), SecurityIndex(), CBType->ItemIndex()))
            PortTxt->setText(Q(*port));
    ShowPin();
    EnabApply();
}

void TProprietes::ShowPin()
{
    CertLbl->setText(pin_.empty() ? Q(AccountTexts::NoPin) : Q(pin_));
    // Fetching needs the server fields enabled, a security entry that is neither None nor the
    // unknown one, a non-blank host, and no fetch already running.
    const bool tls = ProprietesCore::ServerFieldsEnabled(CBType->ItemIndex())
                     && SecurityIndex() != ServerSecurity::None && SecurityIndex() < ServerSecurity::kCount;
    BtnCert->setEnabled(tls && !HostTxt->text().trimmed().isEmpty() && !probe_->Running());
    BtnForget->setEnabled(!pin_.empty());
}

void TProprietes::BtnSignClick()
{
    // The caption is refreshed before the file dialog opens; a cancelled dialog returns an empty
    // name and leaves the choice as it was.
    BtnSign->setCaption(Q(core_.SignCaption()));
    const QString file = QFileDialog::getOpenFileName(this, QString(), Q(core_.SignFolder()),
                                                      FileFilter(ProprietesTexts::OpenFilter));
    if (file.isEmpty())
        return;
    core_.SignChosen(S(file));
    BtnSign->setCaption(Q(core_.SignCaption()));
}

void TProprietes::BtnCertClick()
{
    // The target is built from the fields as they stand, not from the stored account, so an
    // unsaved host or port is what gets probed.
    ProbeTarget t;
    t.host = S(HostTxt->text().trimmed());
    t.imap = CBType->ItemIndex() == ProprietesCore::Imap;
    t.port = ProprietesCore::PortOf(S(PortTxt->text()), SecurityIndex(), CBType->ItemIndex());
    t.security = ServerSecurity::KeyOf(SecurityIndex());
    t.pinnedSha256 = pin_;
    t.login = false;
    t.waitMs = waitMs_;
    // Once Start runs, probe_->Running() is true, so the ShowPin call below disables the button.
    probe_->Start(t);
    CertBusy->show();
    ShowPin();   // the button stays off while the fetch runs
    // Set after ShowPin, because ShowPin writes the pin into this label.
    CertLbl->setText(Q(AccountTexts::Fetching));
}

void TProprietes::CertFetched(const ProbeResult& r)
{
    CertBusy->hide();
    // ShowPin re-enables the button and puts the pin text back in place of the fetching note.
    ShowPin();
    const Socket::PeerCertificate& c = r.certificate;
    // An empty fingerprint means no certificate was obtained; the probe's reason is shown and pin_
    // is kept.
    if (c.sha256.empty()) {
        ShowMessage(AccountTexts::NoCertificate + r.reason);
        return;
    }
    std::string text = AccountTexts::CertificateLines(c.sha256, c.subject, c.issuer, c.notBefore, c.notAfter);
    text += "\n\n";
    // Both sides go through NormalizedFingerprint, so two spellings of one fingerprint count as a
    // match and no trust question is asked.
    if (!pin_.empty() && NormalizedFingerprint(pin_) == NormalizedFingerprint(c.sha256)) {
        ShowMessage(text + AccountTexts::PinMatches);
        return;
    }
    text += c.trusted ? AccountTexts::Vouched : AccountTexts::NotVouched(c);
    text += "\n\n";
    text += AccountTexts::TrustQuestion;
    // Only a yes replaces pin_; the change then reaches Apply through EnabApply.
    if (!ConfirmTrust(text))
        return;
    pin_ = c.sha256;
    ShowPin();
    EnabApply();
}

void TProprietes::BtApplyClick()
{
    // Each message the core returns is shown in order. Apply's state is then taken from the core,
    // and the password note is refreshed because saving may have moved the password.
    for (const std::string& message : core_.Apply(Fields()))
        ShowMessage(message);
    BtApply->setEnabled(core_.ApplyEnabled());
    ShowPasswordWhere();
}

void TProprietes::ShowPasswordWhere()
{
    // File clears the note; the other two places each show their own text.
    switch (core_.PasswordWhere()) {
    case ProprietesCore::PasswordPlace::File:
        PasswordWhere->clear();
        break;
    case ProprietesCore::PasswordPlace::MovesToKeyring:
        PasswordWhere->setText(Q(ProprietesTexts::PasswordMoves));
        break;
    case ProprietesCore::PasswordPlace::Keyring:
        PasswordWhere->setText(Q(ProprietesTexts::PasswordInKeyring));
        break;
    }
}

void TProprietes::BtOkClick()
{
    // OK runs Apply and closes only when the core reports no failure; otherwise the dialog stays
    // open after showing the messages.
    BtApplyClick();
    if (!core_.ApplyFailed())
        accept();
}
