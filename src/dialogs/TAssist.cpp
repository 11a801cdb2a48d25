/*
 * Collects a new account's fields over five pages, the last of which can test the connection.
 * AssistCore core_ makes every decision: the widgets copy their text into core_.F, Next and Back
 * ask it for an outcome, and ShowPage redraws the banner, counter, buttons and focus from its
 * answers. The test runs through ProbeWatch, whose result lands in Tested. An untrusted
 * certificate can then be pinned into core_.F.CertSha256 and the test run again.
 */
#include "dialogs/TAssist.h"

#include "controls/TNextComboBox.h"
#include "controls/TNextGrpBox.h"
#include "dialogs/DialogParts.h"
#include "dialogs/ProbeWatch.h"
#include "dialogs/core/AccountTexts.h"
#include "dialogs/core/AssistTexts.h"
#include "dialogs/core/ServerSecurity.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

using namespace dialogparts;

namespace {

// Sizes from the wizard's design: the client area, the banner, the pages.
constexpr int kClientWidth = 370;
constexpr int kClientHeight = 288;
constexpr int kBannerHeight = 52;
constexpr int kPageTop = kBannerHeight + 4;
constexpr int kPageHeight = 192;
constexpr int kFieldX = 130;
// Fields start at x = 130 and are 370 - 130 - 16 = 224 pixels wide, ending 16 pixels from the
// right edge, the same margin the labels keep on the left.
constexpr int kFieldWidth = kClientWidth - kFieldX - 16;

QLabel* Example(QWidget* parent, const char* text, int y)
{
    QLabel* l = Note(parent, text, kFieldX, y, kFieldWidth, 28);
    l->setForegroundRole(QPalette::PlaceholderText);
    QFont f = l->font();
    f.setPixelSize(10);
    l->setFont(f);
    return l;
}

}  // namespace

TAssist::TAssist(TAccountList& accounts, unsigned waitMs, QWidget* parent)
    : QDialog(parent), core_(accounts), waitMs_(waitMs)
{
    FixedDialog(this, AssistTexts::Caption, kClientWidth, kClientHeight);
    ShowMessage = WarningBox(this, AssistTexts::Caption);
    ConfirmTrust = TrustQuestion(this);
    // The probe watcher is a child of the dialog, so it is deleted with it; its Finished reaches
    // Tested on this thread.
    probe_ = new ProbeWatch(this);
    connect(probe_, &ProbeWatch::Finished, this, &TAssist::Tested);

    Titre = Banner(this, "Titre", AssistTexts::Banner, nullptr, kClientWidth, kBannerHeight);
    // The step counter sits on the banner, between its texts and the
    // program's icon at the right end.
    Label(Titre, AssistTexts::StepLabel, kClientWidth - 128, 30);
    // The step label at x = 370 - 128 = 242 is sized to its text and has 40 pixels before State at
    // 282.
    State = Label(Titre, "1/5", kClientWidth - 88, 30, 30);
    State->setObjectName("State");

    BuildPages();

    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    // The rule sits at y = 56 + 192 + 2 = 250, just under the pages; the buttons below start at
    // 288 - 34 = 254.
    bevel->setGeometry(4, kPageTop + kPageHeight + 2, kClientWidth - 8, 2);
    const int y = kClientHeight - 34;
    Prev = new QPushButton(Q(AssistTexts::Prev), this);
    Suiv = new QPushButton(Q(AssistTexts::Next), this);
    Annul = new QPushButton(Q(AssistTexts::Annul), this);
    Prev->setObjectName("Prev");
    Suiv->setObjectName("Suiv");
    Annul->setObjectName("Annul");
    Prev->setGeometry(kClientWidth - 282, y, 90, 25);
    Suiv->setGeometry(kClientWidth - 188, y, 84, 25);
    Annul->setGeometry(kClientWidth - 96, y, 84, 25);
    // Return means Next on every page, wherever the focus is.
    Suiv->setDefault(true);
    // In a QDialog an auto-default button becomes the default while it has focus. Turning that off
    // keeps Return on Suiv when Prev or Annul is focused.
    Prev->setAutoDefault(false);
    Annul->setAutoDefault(false);
    connect(Prev, &QPushButton::clicked, this, &TAssist::PrevClick);
    connect(Suiv, &QPushButton::clicked, this, &TAssist::SuivClick);
    connect(Annul, &QPushButton::clicked, this, &QDialog::reject);
}

TAssist::~TAssist() = default;

void TAssist::BuildPages()
{
    auto page = [this](const char* name, int step) {
        auto* p = new QWidget(this);
        p->setObjectName(name);
        p->setGeometry(0, kPageTop, kClientWidth, kPageHeight);
        // Steps are numbered from 1, so Explanations needs an entry for each of the five steps.
        Note(p, AssistTexts::Explanations[step - 1], 16, 6, kClientWidth - 32, 48);
        return p;
    };
    PanName = page("PanName", 1);
    EdName = Edit(PanName, kFieldX, 62, kFieldWidth);
    // Each field is created before its label so setBuddy gets the widget. Creation order is also
    // the default tab order.
    Label(PanName, AssistTexts::EdName, 16, 65, -1, EdName);
    Example(PanName, AssistTexts::ExName, 86);

    PanMail = page("PanMail", 2);
    EdMail = Edit(PanMail, kFieldX, 62, kFieldWidth);
    Label(PanMail, AssistTexts::EdMail, 16, 65, -1, EdMail);
    Example(PanMail, AssistTexts::ExMail, 86);

    PanPOP = page("PanPOP", 3);
    // TypeChanged receives ItemIndex, so index 0 is the Choose prompt and 1 to 4 are the types in
    // this order.
    CBType = Combo(PanPOP,
                   {AssistTexts::Choose, AccountTexts::Pop3, AccountTexts::Imap, AccountTexts::Hotmail,
                    AccountTexts::Yahoo},
                   kFieldX, 58, 110);
    Label(PanPOP, AssistTexts::CBType, 16, 61);
    EdPop = Edit(PanPOP, kFieldX, 84, kFieldWidth);
    Label(PanPOP, AssistTexts::EdPop, 16, 87, -1, EdPop);
    Example(PanPOP, AssistTexts::ExPop, 106);
    // SecurityChanged gets indices 0, 1 and 2 in this order.
    CBSecurity = Combo(PanPOP, {AccountTexts::SecurityTls, AccountTexts::SecurityStartTls, AccountTexts::SecurityNone},
                       kFieldX, 138, 90);
    Label(PanPOP, AccountTexts::Security, 16, 141);
    EdPort = Edit(PanPOP, kClientWidth - 16 - 50, 138, 50);
    EdPort->setText(Q(core_.F.PortTxt));
    Label(PanPOP, AssistTexts::EdPort, kClientWidth - 16 - 50 - 50, 141, -1, EdPort);

    PanLogin = page("PanLogin", 4);
    EdLogin = Edit(PanLogin, kFieldX, 58, kFieldWidth);
    Label(PanLogin, AssistTexts::EdLogin, 16, 61, -1, EdLogin);
    Example(PanLogin, AssistTexts::ExLogin, 80);
    EdPass = PasswordEdit(PanLogin, kFieldX, 112, kFieldWidth);
    Label(PanLogin, AssistTexts::EdPass, 16, 115, -1, EdPass);
    Example(PanLogin, AssistTexts::ExPass, 134);

    PanFin = page("PanFin", 5);
    EdNamCpt = Edit(PanFin, kFieldX, 50, kFieldWidth);
    Label(PanFin, AssistTexts::EdNamCpt, 16, 53, -1, EdNamCpt);
    Example(PanFin, AssistTexts::ExNamCpt, 72);
    TestBusy = new QProgressBar(PanFin);
    TestBusy->setRange(0, 0);
    TestBusy->setTextVisible(false);
    TestBusy->setGeometry(16, 92, kClientWidth - 32, 10);
    TestLbl = Note(PanFin, "", 16, 104, kClientWidth - 32, 58);
    TestLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont small = TestLbl->font();
    small.setPixelSize(11);
    TestLbl->setFont(small);
    BtnTrust = new QPushButton(Q(AccountTexts::TrustCertificate), PanFin);
    BtnTrust->setGeometry(16, 164, 110, 24);
    BtnRetry = new QPushButton(QString::fromUtf8("重新測試"), PanFin);
    BtnRetry->setGeometry(132, 164, 90, 24);
    for (QPushButton* b : {BtnTrust, BtnRetry})
        b->setAutoDefault(false);
    connect(BtnTrust, &QPushButton::clicked, this, &TAssist::TrustClick);
    connect(BtnRetry, &QPushButton::clicked, this, &TAssist::StartTest);

    // These connections come last because Changed reads every field. A textChanged during
    // building, such as EdPort's setText above, would otherwise reach fields not yet created.
    for (QLineEdit* e : {EdName, EdMail, EdPop, EdPort, EdLogin, EdPass, EdNamCpt})
        connect(e, &QLineEdit::textChanged, this, &TAssist::Changed);
    connect(CBType, &TNextComboBox::OnChange, this, &TAssist::CBTypeChange);
    connect(CBSecurity, &TNextComboBox::OnChange, this, &TAssist::SecurityChange);
    for (auto [widget, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
             {EdName, "EdName"}, {EdMail, "EdMail"}, {CBType, "CBType"}, {EdPop, "EdPop"},
             {CBSecurity, "CBSecurity"}, {EdPort, "EdPort"}, {EdLogin, "EdLogin"}, {EdPass, "EdPass"},
             {EdNamCpt, "EdNamCpt"}, {TestLbl, "TestLbl"}, {TestBusy, "TestBusy"}, {BtnTrust, "BtnTrust"},
             {BtnRetry, "BtnRetry"}})
        widget->setObjectName(name);
}

// step must be 1 to 5: it indexes this five-entry array.
QWidget* TAssist::Page(int step)
{
    QWidget* pages[] = {PanName, PanMail, PanPOP, PanLogin, PanFin};
    return pages[step - 1];
}

void TAssist::HidePages()
{
    for (int step = 1; step <= 5; ++step)
        Page(step)->hide();
}

void TAssist::showEvent(QShowEvent* event)
{
    // A window brought back from the task bar keeps its page.
    if (event->spontaneous()) {
        QDialog::showEvent(event);
        return;
    }
    // A show from show() or exec() starts the wizard afresh: FormShow runs first, then
    // CBTypeChange makes the server fields' texts and enabled state follow the combo before the
    // page is drawn.
    core_.FormShow();
    CBTypeChange();
    ShowPage();
    // Centres the window on the screen's free area. With 1920×1040 at the origin, the centre (959,
    // 519) minus the client rect's (184, 143) puts it at (775, 376).
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

// Everything shown comes from core_: the banner comment, the counter, Next's caption and both
// buttons' states. It must therefore run after every step change.
void TAssist::ShowPage()
{
    HidePages();
    Page(core_.Step())->show();
    Titre->setComment(Q(core_.Title()));
    Titre->update();
    State->setText(Q(core_.State()));
    Suiv->setText(Q(core_.SuivCaption()));
    Suiv->setEnabled(core_.SuivEnabled());
    Prev->setEnabled(core_.PrevEnabled());
    switch (core_.FocusField()) {
    case AssistCore::Focus::EdName: EdName->setFocus(); break;
    case AssistCore::Focus::EdMail: EdMail->setFocus(); break;
    case AssistCore::Focus::EdPop: EdPop->setFocus(); break;
    // No server to type yet: the type is the next thing to choose.
    case AssistCore::Focus::Keep: CBType->setFocus(); break;
    case AssistCore::Focus::EdLogin: EdLogin->setFocus(); break;
    case AssistCore::Focus::EdNamCpt: EdNamCpt->setFocus(); break;
    }
}

void TAssist::Changed()
{
    // Any edit copies all seven fields, so core_.F always matches what the widgets show; only
    // Next's state is then refreshed.
    AssistCore::Fields& f = core_.F;
    f.EdName = S(EdName->text());
    f.EdMail = S(EdMail->text());
    f.EdPop = S(EdPop->text());
    f.PortTxt = S(EdPort->text());
    f.EdLogin = S(EdLogin->text());
    f.EdPass = S(EdPass->text());
    f.EdNamCpt = S(EdNamCpt->text());
    Suiv->setEnabled(core_.SuivEnabled());
}

void TAssist::CBTypeChange()
{
    // The typed server and port go to the core first, so TypeChanged works from what the user
    // typed.
    core_.F.EdPop = S(EdPop->text());
    core_.F.PortTxt = S(EdPort->text());
    core_.TypeChanged(CBType->ItemIndex());
    {
        // Blocked because setText fires textChanged and so Changed. Setting EdPop would copy the
        // still-old EdPort text into F.PortTxt, overwriting the core's new port before the next
        // line writes it.
        const QSignalBlocker blockPop(EdPop);
        const QSignalBlocker blockPort(EdPort);
        EdPop->setText(Q(core_.F.EdPop));
        EdPort->setText(Q(core_.F.PortTxt));
    }
    // Web-mail accounts have no server to name or protect.
    for (QWidget* w : std::initializer_list<QWidget*>{EdPop, CBSecurity, EdPort})
        w->setEnabled(core_.EdPopEnabled());
    Suiv->setEnabled(core_.SuivEnabled());
}

void TAssist::SecurityChange()
{
    core_.F.PortTxt = S(EdPort->text());
    core_.SecurityChanged(CBSecurity->ItemIndex());
    EdPort->setText(Q(core_.F.PortTxt));
}

void TAssist::SuivClick()
{
    // The core decides on the fields as shown, even if no textChanged has run.
    Changed();
    const int from = core_.Step();
    switch (core_.Suiv()) {
    case AssistCore::Outcome::Finished:
        // Cancelled so that no Finished reaches Tested after the dialog is accepted.
        probe_->Cancel();
        accept();
        return;
    case AssistCore::Outcome::Duplicate:
        ShowMessage(AccountTexts::Duplicate);
        return;
    case AssistCore::Outcome::BlankName:
        ShowMessage(AccountTexts::BlankName);
        return;
    case AssistCore::Outcome::Nothing:
        return;
    case AssistCore::Outcome::Moved:
        break;
    }
    // The proposed server name arrives with step 3.
    {
        const QSignalBlocker block(EdPop);
        EdPop->setText(Q(core_.F.EdPop));
    }
    // Only the move from step 4 to 5 starts or clears the test, so coming back to step 5 after
    // Back runs it again from the edited fields.
    if (from == 4 && core_.Step() == 5) {
        if (core_.WantsConnectionTest()) {
            StartTest();
        } else {
            TestLbl->clear();
            TestBusy->hide();
            BtnTrust->hide();
            BtnRetry->hide();
        }
    }
    ShowPage();
}

void TAssist::PrevClick()
{
    // Whatever the test finds now is about fields the user goes to change.
    probe_->Cancel();
    // After Cancel no Finished arrives to hide the bar, so it is hidden here.
    TestBusy->hide();
    core_.Prev();
    ShowPage();
}

void TAssist::StartTest()
{
    // The buttons go away while the test runs: the focus goes back to the
    // page's field rather than on to Back.
    if (BtnTrust->hasFocus() || BtnRetry->hasFocus())
        EdNamCpt->setFocus();
    // The previous certificate is dropped, so Trust offers only what this run reports.
    offered_.clear();
    offeredSha256_.clear();
    BtnTrust->hide();
    BtnRetry->hide();
    TestBusy->show();
    TestLbl->setText(Q(AccountTexts::Testing));
    probe_->Start(core_.Target(waitMs_));
}

void TAssist::Tested(const ProbeResult& r)
{
    TestBusy->hide();
    std::string text = r.reason;
    const Socket::PeerCertificate& c = r.certificate;
    // Trust is offered only for an untrusted certificate that came with a fingerprint. Its lines
    // are kept for the question and the fingerprint for the pin.
    if (r.outcome == ProbeResult::Outcome::Untrusted && !c.sha256.empty()) {
        offered_ = AccountTexts::CertificateLines(c.sha256, c.subject, c.issuer, c.notBefore, c.notAfter);
        offeredSha256_ = c.sha256;
        text += "\nSHA-256 : " + c.sha256;
    }
    TestLbl->setText(Q(text));
    BtnTrust->setVisible(!offered_.empty());
    // Retry shows for every outcome except Passed.
    BtnRetry->setVisible(r.outcome != ProbeResult::Outcome::Passed);
}

void TAssist::TrustClick()
{
    // Nothing happens without an offered certificate or when the user answers No. Yes stores the
    // fingerprint and runs the test again.
    if (offered_.empty() || !ConfirmTrust(offered_ + "\n\n" + AccountTexts::TrustQuestion))
        return;
    core_.F.CertSha256 = offeredSha256_;
    // The button goes away; the account's name is what is left to type.
    EdNamCpt->setFocus();
    StartTest();
}
