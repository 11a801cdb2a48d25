// The account dialogs as windows under Qt's offscreen platform, opened from
// the options dialog's accounts page: the wizard driven by the keyboard to
// a TLS account on a real Dovecot (connection test, untrusted certificate
// trusted, account appended, list and file updated), its Cancel, and the
// properties dialog's checks, type switch and certificate pinning.
#include "dialogs/TAssist.h"
#include "dialogs/TConfig.h"
#include "dialogs/ProprietesTexts.h"
#include "dialogs/TProprietes.h"

#include "config/ConfigFiles.h"
#include "config/PasswordScrambler.h"
#include "controls/TNextComboBox.h"
#include "controls/TNextGrpBox.h"
#include "platform/DesktopOpener.h"
#include "platform/ShellLinks.h"
#include "QtTestApp.h"
#include "RecordingPasswordStore.h"
#include "TestPki.h"
#include "TestServers.h"
#include "dialogs/core/AccountTexts.h"
#include "dialogs/core/ServerSecurity.h"
#include "watcher/core/AccountWizardOpener.h"
#include "watcher/core/WatcherSession.h"
#include "SessionSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>

using mirla::test::DovecotServer;
using mirla::test::Fingerprint;
using mirla::test::ReadFile;
using mirla::test::TempDir;
using mirla::test::TestPki;

namespace {

// Shell links that are never written and always reported absent, so the options dialog touches no
// real shortcuts.
class NoLinks : public ShellLinks {
public:
    void UpdateStartupLink(bool) override {}
    void UpdateSendToLink(bool) override {}
    bool StartupLinkExists() const override { return false; }
    bool SendToLinkExists() const override { return false; }
};

// Swallows every request to open a URL or start a program, so no test reaches the desktop.
class NoOpener : public DesktopOpener {
public:
    void OpenUrl(const std::string&, Failed) override {}
    void StartProgram(const std::string&, const std::vector<std::string>&, Failed) override {}
    void StartMailProgram(MailFailed) override {}
};

// The window opener's side of "加入 ...": the wizard built as the main
// window builds it, over the options dialog; the test drives it in
// `ShowWizard` instead of exec().
struct WizardWindows : AccountWizardOpener {
    // Set by the fixture after the options dialog exists; both are read only when a wizard opens.
    WatcherSession* session = nullptr;
    QWidget* parent = nullptr;
    std::function<void(QDialog&)> ShowWizard;
    bool OpenAccountWizard(TAccountList& accounts) override
    {
        // The wizard gets the shared account list, a wait limit taken from the session's timeout
        // setting, and the options dialog as parent; it is shown through ShowWizard, and Done()
        // becomes the result.
        TAssist wizard(accounts, unsigned(WaitLimitMs(session->Config().timeout)), parent);
        ShowWizard(wizard);
        return wizard.Done();
    }
};

struct Servers {
    TestPki pki;
    // One Dovecot with the single user ann, serving the certificate and key from the test PKI.
    DovecotServer pop{std::vector<mirla::test::MailUser>{{"ann", "ann-pw"}}, {pki.LocalFile(), pki.KeyFile()}};
};
// Built once by Env for the whole binary and shared by every test, so the delivered message and
// the server's ports stay the same across tests.
Servers* servers = nullptr;

class Env : public ::testing::Environment {
public:
    void SetUp() override
    {
        servers = new Servers;
        // One message for ann, which the wizard's connection test later counts.
        servers->pop.Deliver("ann", "Subject: hi\r\n\r\nhello\r\n");
    }
    void TearDown() override
    {
        delete servers;
        servers = nullptr;
    }
};
// Registered during static initialisation so that gtest runs Env's SetUp before the first test;
// gtest takes ownership of the Env.
const auto* const env = ::testing::AddGlobalTestEnvironment(new Env);

class AccountDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp<QApplication>();
        // Nobody vouches for the test server's certificate.
        servers->pki.TrustCa(false);
        // A fresh session in this test's temporary directory, so each test writes its own
        // Accounts.ini.
        session = std::make_unique<WatcherSession>(dir.Path(), host);
        mirla::test::ChangeConfig(*session, [&](Settings& cfg) { cfg.current_skin = dir.Path() + "/"; });
        // Two POP3 accounts on port 110; home comes first and is the one listed with the default
        // mark.
        for (const char* n : {"home", "work"}) {
            auto a = std::make_unique<TPOPAcc>();
            a->acc_name = n;
            a->user_name = n;
            a->host_name = "pop." + std::string(n) + ".org";
            a->port_number = 110;
            session->Lists().AccountList.Append(n, std::move(a));
        }
        // A keyring of the test's own: the user's is never written.
        session->Passwords() = AccountPasswords(&keyring);
        // The dialog needs the session, links, opener and window opener at construction; windows
        // learns session and parent afterwards, which is enough because they are read only when
        // BtnAssistClick opens the wizard.
        config = std::make_unique<TConfig>(*session, links, opener, windows);
        windows.session = session.get();
        windows.parent = config.get();
        // Fills the options pages, including LstAcc, from the session.
        config->FillOptions();
    }
    // Clears the trust decisions made during the test so the next one starts untrusted again.
    void TearDown() override { TestPki::ForgetTrust(); }

    template <class W>
    static W* Find(QWidget* in, const char* name)
    {
        // EXPECT_NE is non-fatal: a missing child records a failure naming it and still returns
        // nullptr.
        W* w = in->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    std::string File() const { return ReadFile(dir.Path() + "/Accounts.ini"); }
    // The account list's texts in display order, as the user sees them.
    QStringList Lines() const
    {
        QStringList lines;
        auto* list = config->findChild<QListWidget*>("LstAcc");
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }

    // Members are destroyed in reverse order, so config goes first, before the session and helpers
    // passed to its constructor, and the session goes before the keyring and the directory.
    TempDir dir;
    NullCheckHost host;
    mirla::test::RecordingStore keyring;
    std::unique_ptr<WatcherSession> session;
    NoLinks links;
    NoOpener opener;
    WizardWindows windows;
    std::unique_ptr<TConfig> config;
};

TEST_F(AccountDialogs, WizardByKeyboardTestsTrustsAndAppends)
{
    std::vector<std::string> questions;
    // Runs inside OpenAccountWizard, synchronously, in place of exec(); the wizard is destroyed
    // when that call returns.
    windows.ShowWizard = [&](QDialog& d) {
        auto& w = static_cast<TAssist&>(d);
        // Records each trust question and always answers yes.
        w.ConfirmTrust = [&](const std::string& q) {
            questions.push_back(q);
            return true;
        };
        w.show();
        EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Mirla 精靈 : 網際網路帳號"));
        EXPECT_EQ(w.size(), QSize(370, 288));
        auto* suiv = Find<QPushButton>(&w, "Suiv");
        auto* state = Find<QLabel>(&w, "State");
        EXPECT_FALSE(suiv->isEnabled());
        EXPECT_FALSE(Find<QPushButton>(&w, "Prev")->isEnabled());
        QTest::keyClicks(Find<QLineEdit>(&w, "EdName"), "Ann Lee");
        // Return on each page moves to the next one; State shows the page out of five.
        QTest::keyClick(Find<QLineEdit>(&w, "EdName"), Qt::Key_Return);
        EXPECT_EQ(state->text(), "2/5");
        QTest::keyClicks(Find<QLineEdit>(&w, "EdMail"), "ann@localhost");
        QTest::keyClick(Find<QLineEdit>(&w, "EdMail"), Qt::Key_Return);
        EXPECT_EQ(state->text(), "3/5");
        // The server proposed from the address; nothing chosen yet.
        auto* type = Find<TNextComboBox>(&w, "CBType");
        auto* pop = Find<QLineEdit>(&w, "EdPop");
        // The domain of the address gives pop.localhost with port 995 and SSL/TLS, but the server
        // field and Next stay off until a server type is picked.
        EXPECT_EQ(pop->text(), "pop.localhost");
        EXPECT_FALSE(pop->isEnabled());
        EXPECT_FALSE(suiv->isEnabled());
        EXPECT_EQ(Find<QLineEdit>(&w, "EdPort")->text(), "995");
        EXPECT_EQ(Find<TNextComboBox>(&w, "CBSecurity")->Text(), QString::fromUtf8("SSL/TLS"));
        // The first Down picks POP3 from an empty choice and enables the server field.
        QTest::keyClick(type, Qt::Key_Down);   // "POP3"
        EXPECT_EQ(type->Text(), "POP3");
        EXPECT_TRUE(pop->isEnabled());
        // IMAP and back: the server and port shown follow the kind.
        QTest::keyClick(type, Qt::Key_Down);
        EXPECT_EQ(type->Text(), "IMAP");
        EXPECT_EQ(pop->text(), "imap.localhost");
        EXPECT_EQ(Find<QLineEdit>(&w, "EdPort")->text(), "993");
        EXPECT_TRUE(suiv->isEnabled());
        QTest::keyClick(type, Qt::Key_Up);
        EXPECT_EQ(pop->text(), "pop.localhost");
        EXPECT_EQ(Find<QLineEdit>(&w, "EdPort")->text(), "995");
        EXPECT_TRUE(suiv->isEnabled());
        // selectAll first so the typed keys replace the proposed text instead of adding to it.
        pop->selectAll();
        QTest::keyClicks(pop, "127.0.0.1");
        auto* port = Find<QLineEdit>(&w, "EdPort");
        port->selectAll();
        // The Dovecot's TLS port, so the connection test reaches the real server.
        QTest::keyClicks(port, QString::number(servers->pop.TlsPort()));
        QTest::keyClick(port, Qt::Key_Return);
        EXPECT_EQ(state->text(), "4/5");
        QTest::keyClicks(Find<QLineEdit>(&w, "EdLogin"), "ann");
        QTest::keyClicks(Find<QLineEdit>(&w, "EdPass"), "ann-pw");
        QTest::keyClick(Find<QLineEdit>(&w, "EdPass"), Qt::Key_Return);
        EXPECT_EQ(state->text(), "5/5");
        EXPECT_EQ(suiv->text(), QString::fromUtf8("完成"));

        // The test runs in the background and finds a certificate nobody vouches for.
        auto* said = Find<QLabel>(&w, "TestLbl");
        auto* trust = Find<QPushButton>(&w, "BtnTrust");
        // qWaitFor keeps processing events for up to 20 s while the background test runs; the
        // label's text is printed on failure.
        EXPECT_TRUE(QTest::qWaitFor([&] { return trust->isVisible(); }, 20000)) << said->text().toStdString();
        const std::string fingerprint = Fingerprint(servers->pki.Local(), true);
        EXPECT_TRUE(said->text().contains(QString::fromStdString(fingerprint))) << said->text().toStdString();
        // Pressing the trust button asks exactly one question, which must carry the certificate's
        // fingerprint.
        QTest::mouseClick(trust, Qt::LeftButton);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions[0].find(fingerprint), std::string::npos);
        // After trusting, the connection test runs again and must report success along with the
        // single delivered message.
        EXPECT_TRUE(QTest::qWaitFor([&] { return said->text().contains(QString::fromUtf8("成功")); }, 20000))
            << said->text().toStdString();
        EXPECT_TRUE(said->text().contains(QString::fromUtf8("1 封郵件")));

        // A name that differs from an existing one in case only is refused.
        std::vector<std::string> shown;
        // Messages are captured here instead of being shown in a box that would block the test.
        w.ShowMessage = [&](const std::string& m) { shown.push_back(m); };
        // HOME matches the existing home apart from case, so it is refused with the Duplicate text
        // and the wizard stays unfinished.
        QTest::keyClicks(Find<QLineEdit>(&w, "EdNamCpt"), "HOME");
        QTest::keyClick(Find<QLineEdit>(&w, "EdNamCpt"), Qt::Key_Return);
        EXPECT_EQ(shown, std::vector<std::string>{AccountTexts::Duplicate});
        EXPECT_FALSE(w.Done());
        Find<QLineEdit>(&w, "EdNamCpt")->selectAll();
        QTest::keyClicks(Find<QLineEdit>(&w, "EdNamCpt"), "Mine");
        QTest::keyClick(Find<QLineEdit>(&w, "EdNamCpt"), Qt::Key_Return);
        EXPECT_TRUE(w.Done());
    };
    // Goes through windows.OpenAccountWizard, which runs the lambda above before returning here.
    config->BtnAssistClick();

    // The new account is appended after the existing ones and selected: row 2 of three.
    EXPECT_EQ(Lines(), (QStringList{QString::fromUtf8("home (預設)   "), "work", "Mine"}));
    EXPECT_EQ(config->findChild<QListWidget*>("LstAcc")->currentRow(), 2);
    TAccountList read;
    Settings s;
    // Reads Accounts.ini back from disk, so the checks below see what was saved, not the list in
    // memory.
    ASSERT_TRUE(ReadAccounts(dir.Path(), read, s));
    ASSERT_EQ(read.Count(), 3);
    const TPOPAcc& a = *read.ObjectAt(2);
    EXPECT_EQ(a.acc_name, "Mine");
    EXPECT_EQ(a.host_name, "127.0.0.1");
    EXPECT_EQ(a.port_number, servers->pop.TlsPort());
    EXPECT_EQ(a.security, "tls");
    // The fingerprint trusted in the wizard is saved as the account's pinned certificate.
    EXPECT_EQ(a.cert_sha256, Fingerprint(servers->pki.Local(), true));
    // A keyring answers: the password is there, not in the file.
    EXPECT_EQ(a.password, "");
    EXPECT_EQ(a.password_store, "keyring");
    // The keyring entry is keyed by account name and protocol.
    EXPECT_EQ(keyring.items, (std::map<std::string, std::string>{{"Mine/pop3", "ann-pw"}}));
    EXPECT_EQ(a.auth_name, "Ann Lee");
    EXPECT_EQ(a.auth_addr, "ann@localhost");
    EXPECT_FALSE(a.inactive);
}

TEST_F(AccountDialogs, WizardCancelAddsNothing)
{
    windows.ShowWizard = [&](QDialog& d) {
        d.show();
        QTest::keyClicks(Find<QLineEdit>(&d, "EdName"), "Ann");
        QTest::mouseClick(Find<QPushButton>(&d, "Annul"), Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
    };
    config->BtnAssistClick();
    EXPECT_EQ(session->Lists().AccountList.Count(), 2);
    // The file is not even created when the wizard is cancelled.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/Accounts.ini"));
}

TEST_F(AccountDialogs, PropertiesChecksSwitchesTypeAndPinsTheCertificate)
{
    // Nothing selected: "內容" does nothing.
    config->findChild<QListWidget*>("LstAcc")->setCurrentRow(-1);
    // work, at index 1, is pointed at the test server with TLS so that fetching its certificate
    // reaches Dovecot.
    TAccountList& list = session->Lists().AccountList;
    list.ObjectAt(1)->host_name = "127.0.0.1";
    list.ObjectAt(1)->port_number = servers->pop.TlsPort();
    list.ObjectAt(1)->security = "tls";

    auto* lst = config->findChild<QListWidget*>("LstAcc");
    // Clicking row 1 selects work, the account BtPropClick opens.
    QTest::mouseClick(lst->viewport(), Qt::LeftButton, {}, lst->visualItemRect(lst->item(1)).center());
    std::vector<std::string> shown, questions;
    // Like ShowWizard, this runs in place of exec() with the properties dialog built by
    // BtPropClick.
    config->ShowAccountDialog = [&](QDialog& d) {
        auto& p = static_cast<TProprietes&>(d);
        p.ShowMessage = [&](const std::string& m) { shown.push_back(m); };
        p.ConfirmTrust = [&](const std::string& q) {
            questions.push_back(q);
            return true;
        };
        p.show();
        EXPECT_EQ(p.size(), QSize(403, 359));
        auto* apply = Find<QPushButton>(&p, "BtApply");
        // Apply stays off until a field changes.
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_EQ(Find<QLineEdit>(&p, "NAccount")->text(), "work");
        EXPECT_EQ(Find<QLineEdit>(&p, "PortTxt")->text(), QString::number(servers->pop.TlsPort()));
        EXPECT_EQ(Find<TNextComboBox>(&p, "CBSecurity")->Text(), QString::fromUtf8("SSL/TLS"));
        // Forget is off while no certificate is pinned.
        EXPECT_FALSE(Find<TNextGrpBox>(&p, "BtnForget")->isEnabled());

        // Another account's name apart from case: refused, the dialog stays.
        Find<QLineEdit>(&p, "NAccount")->setText("HOME");
        EXPECT_TRUE(apply->isEnabled());
        p.BtOkClick();
        EXPECT_EQ(shown, std::vector<std::string>{AccountTexts::Duplicate});
        EXPECT_TRUE(p.isVisible());
        EXPECT_FALSE(apply->isEnabled());
        Find<QLineEdit>(&p, "NAccount")->setText("office");

        // The certificate fetched in the background, shown and pinned.
        p.ShowTab(1);
        p.BtnCertClick();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !questions.empty(); }, 20000));
        const std::string fingerprint = Fingerprint(servers->pki.Local(), true);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions[0].find(fingerprint), std::string::npos);
        // The question shows the certificate's subject as well as its fingerprint.
        EXPECT_NE(questions[0].find("CN="), std::string::npos);
        // Once pinned, the fingerprint is shown, Forget is enabled and Apply is on for the unsaved
        // change.
        EXPECT_EQ(Find<QLabel>(&p, "CertLbl")->text().toStdString(), fingerprint);
        EXPECT_TRUE(Find<TNextGrpBox>(&p, "BtnForget")->isEnabled());
        EXPECT_TRUE(apply->isEnabled());
        // Fetched again, it is the pinned one: said so, nothing asked.
        shown.clear();
        // Fetched a second time, the certificate matches the pin: the result is a message
        // containing PinMatches and no new question.
        p.BtnCertClick();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 20000));
        EXPECT_EQ(questions.size(), 1u);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(AccountTexts::PinMatches), std::string::npos) << shown[0];

        // HOTMAIL: server and port off, their texts kept.
        auto* type = Find<TNextComboBox>(&p, "CBType");
        // OnChange is emitted after each setItemIndex so that the dialog's handler for the type or
        // security change runs.
        type->setItemIndex(ProprietesCore::Hotmail);
        emit type->OnChange();
        EXPECT_FALSE(Find<QLineEdit>(&p, "HostTxt")->isEnabled());
        EXPECT_FALSE(Find<QLineEdit>(&p, "PortTxt")->isEnabled());
        EXPECT_EQ(Find<QLineEdit>(&p, "HostTxt")->text(), "127.0.0.1");
        // IMAP: a usual port follows the kind and the protection.
        auto* port = Find<QLineEdit>(&p, "PortTxt");
        auto* security = Find<TNextComboBox>(&p, "CBSecurity");
        // Starting from 995, IMAP gives 993, STARTTLS gives 143, TLS gives 993 again, and POP3
        // brings back 995.
        port->setText("995");
        type->setItemIndex(ProprietesCore::Imap);
        emit type->OnChange();
        EXPECT_TRUE(port->isEnabled());
        EXPECT_EQ(port->text(), "993");
        security->setItemIndex(ServerSecurity::StartTls);
        emit security->OnChange();
        EXPECT_EQ(port->text(), "143");
        security->setItemIndex(ServerSecurity::Tls);
        emit security->OnChange();
        EXPECT_EQ(port->text(), "993");
        type->setItemIndex(ProprietesCore::Pop3);
        emit type->OnChange();
        EXPECT_EQ(port->text(), "995");
        // The real port is restored before OK so the saved account still points at the test
        // server.
        port->setText(QString::number(servers->pop.TlsPort()));
        p.BtOkClick();
        EXPECT_FALSE(p.isVisible());
    };
    config->BtPropClick();
    // Renamed to office in place: same row, still selected.
    EXPECT_EQ(Lines(), (QStringList{QString::fromUtf8("home (預設)   "), "office"}));
    EXPECT_EQ(lst->currentRow(), 1);
    EXPECT_EQ(list.ObjectAt(1)->cert_sha256, Fingerprint(servers->pki.Local(), true));
    const std::string file = File();
    // Lines end in CRLF, and cert_sha256 is written right after security.
    EXPECT_NE(file.find("acc_name = office\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("security = tls\r\ncert_sha256 = " + Fingerprint(servers->pki.Local(), true) + "\r\n"),
              std::string::npos) << file;
}

// The note under the password says where it will live, and OK moves it
// there; without a keyring there is no note and the file keeps it.
TEST_F(AccountDialogs, PropertiesSaysWhereThePasswordLivesAndOkMovesIt)
{
    // The same fixture serves both passes; each pass resets work's password and store before
    // opening the dialog.
    for (const bool withKeyring : {true, false}) {
        SCOPED_TRACE(withKeyring ? "keyring" : "no keyring");
        // A null store means no keyring: passwords stay in the file.
        session->Passwords() = AccountPasswords(withKeyring ? &keyring : nullptr);
        TAccountList& list = session->Lists().AccountList;
        list.ObjectAt(1)->password = "work-pw";
        // With no store recorded, the password counts as kept in the file.
        list.ObjectAt(1)->password_store.clear();
        auto* lst = config->findChild<QListWidget*>("LstAcc");
        QTest::mouseClick(lst->viewport(), Qt::LeftButton, {}, lst->visualItemRect(lst->item(1)).center());
        QString before, after;
        config->ShowAccountDialog = [&](QDialog& d) {
            auto& p = static_cast<TProprietes&>(d);
            p.show();
            before = Find<QLabel>(&p, "PasswordWhere")->text();
            // Apply moves the password, so the note changes from PasswordMoves to
            // PasswordInKeyring.
            p.BtApplyClick();
            after = Find<QLabel>(&p, "PasswordWhere")->text();
            p.BtOkClick();
        };
        config->BtPropClick();
        const std::string file = File();
        if (withKeyring) {
            EXPECT_EQ(before, QString::fromUtf8(ProprietesTexts::PasswordMoves));
            EXPECT_EQ(after, QString::fromUtf8(ProprietesTexts::PasswordInKeyring));
            EXPECT_EQ(keyring.items, (std::map<std::string, std::string>{{"work/pop3", "work-pw"}}));
            // With a keyring, the scrambled password is absent from the file and password_store
            // names the keyring.
            EXPECT_EQ(file.find(ScramblePassword("work-pw")), std::string::npos) << file;
            EXPECT_NE(file.find("password_store = keyring\r\n"), std::string::npos) << file;
        } else {
            // Without a keyring there is no note at all, the scrambled password stays in the file
            // and no password_store key is written.
            EXPECT_EQ(before, "");
            EXPECT_EQ(after, "");
            EXPECT_NE(file.find("password = " + ScramblePassword("work-pw") + "\r\n"), std::string::npos) << file;
            EXPECT_EQ(file.find("password_store"), std::string::npos) << file;
        }
    }
}

}  // namespace
