// The options dialog under Qt's offscreen platform: what the controls show
// after loading, that untouched controls give the settings back unchanged,
// the tray and connection rules on real clicks, the hotkey field, the list
// pages writing their files at once, the reminders tab sorting, and the
// about page reading the skin.
#include "dialogs/TConfig.h"

#include "config/ConfigFiles.h"
#include "config/DateTime.h"
#include "controls/TNextCheckBox.h"
#include "controls/TNextComboBox.h"
#include "controls/TNextGrpBox.h"
#include "controls/TWebLnk.h"
#include "dialogs/ConfigTexts.h"
#include "dialogs/THotKeyEdit.h"
#include "platform/DesktopOpener.h"
#include "platform/ShellLinks.h"
#include "QtTestApp.h"
#include "TestServers.h"
#include "watcher/core/AccountWizardOpener.h"
#include "watcher/core/PopupKiller.h"
#include "watcher/core/WatcherSession.h"
#include "SessionSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <memory>

using mirla::test::ReadFile;
using mirla::test::TempDir;
using mirla::test::WriteFile;

namespace {

class FakeLinks : public ShellLinks {
public:
    bool startup = false, sendTo = false;
    void UpdateStartupLink(bool on) override { startup = on; }
    void UpdateSendToLink(bool on) override { sendTo = on; }
    bool StartupLinkExists() const override { return startup; }
    bool SendToLinkExists() const override { return sendTo; }
};

class RecordingOpener : public DesktopOpener {
public:
    std::vector<std::string> opened;
    void OpenUrl(const std::string& url, Failed) override { opened.push_back(url); }
    void StartProgram(const std::string&, const std::vector<std::string>&, Failed) override {}
    void StartMailProgram(MailFailed) override {}
};

// The window opener's side of "加入 ...": records the list it is handed and
// appends `adds` to it as the wizard would; empty, the wizard is cancelled.
class RecordingWizard : public AccountWizardOpener {
public:
    std::vector<const TAccountList*> asked;
    std::string adds;
    bool OpenAccountWizard(TAccountList& accounts) override
    {
        asked.push_back(&accounts);
        if (adds.empty())
            return false;
        auto a = std::make_unique<TPOPAcc>();
        a->acc_name = a->user_name = adds;
        accounts.Append(adds, std::move(a));
        return true;
    }
};

class ConfigDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp<QApplication>();
        WriteFile(dir.Path() + "/skin.ini", "skin_name = Blue sky\r\nskin_author = Ann\r\nskin_mail = ann@x.org\r\n"
                                            "skin_web = www.a.org, www.b.org\r\nskin_info = Night glass\r\n");
        session = std::make_unique<WatcherSession>(dir.Path(), host);
        Settings s;
        s.current_skin = dir.Path() + "/";
        s.icon_tray = true;
        s.hidden = true;
        s.RAS_connect = true;
        s.forcecnx = true;
        s.minutes = 7;
        s.speed = 1;
        s.smtphost = "smtp.a.org";
        s.smtpport = 587;
        s.smtp_security = "SSL";   // not a value the list knows
        s.qohk = "Maj+Ctrl+M";
        s.hotkey = "Maj+Ctrl+K";
        s.max_size = 40;
        s.max_size_text = "40";
        session->ChangeSettings(s);
        for (const char* n : {"home", "work"}) {
            auto a = std::make_unique<TPOPAcc>();
            a->acc_name = n;
            a->user_name = n;
            a->inactive = std::string(n) == "work";
            session->Lists().AccountList.Append(n, std::move(a));
        }
        dialog = std::make_unique<TConfig>(*session, links, opener, wizard);
        dialog->FillOptions();
    }

    template <class W>
    W* Find(const char* name) const
    {
        W* w = dialog->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5)); }
    // A click on a line of a list, as the user makes it.
    template <class View, class Item>
    void ClickLine(View* view, Item* item, Qt::KeyboardModifiers keys = {})
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, keys, view->visualItemRect(item).center());
    }

    TempDir dir;
    NullCheckHost host;
    std::unique_ptr<WatcherSession> session;
    FakeLinks links;
    RecordingOpener opener;
    RecordingWizard wizard;
    std::unique_ptr<TConfig> dialog;
};

TEST_F(ConfigDialog, UntouchedControlsGiveTheSettingsBack)
{
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Mirla 組態 (中文化 Tavmo)"));
    EXPECT_EQ(dialog->size(), QSize(505, 386));
    EXPECT_EQ(Find<TNextComboBox>("TypConnect")->ItemIndex(), 0);
    EXPECT_TRUE(Find<TNextCheckBox>("ChkForce")->isEnabled());
    EXPECT_EQ(Find<TNextComboBox>("SmtpSecurity")->Text(), "SSL");   // an unknown value, as written
    EXPECT_EQ(Find<THotKeyEdit>("HK2")->text(), "Maj+Ctrl+M");
    EXPECT_EQ(Find<QListWidget>("LstAcc")->currentRow(), 0);

    Settings before = session->Config();
    Settings after = before;
    ApplyOptions(dialog->Values(), after);
    EXPECT_EQ(after, before);
}

TEST_F(ConfigDialog, NotificationBoxSitsOnTheGeneralPageAndTakesItsSetting)
{
    auto* box = Find<TNextCheckBox>("ChkNotify");
    auto* sound = Find<TNextCheckBox>("ChkSnd");
    EXPECT_EQ(box->parentWidget(), sound->parentWidget());   // with the sound, in the same group
    EXPECT_EQ(box->Checked(), session->Config().notify);
    Click(box);
    Settings after = session->Config();
    ApplyOptions(dialog->Values(), after);
    EXPECT_EQ(after.notify, !session->Config().notify);
}

// The outgoing server's protection in the account dialogs' words; the file
// keeps the values it always held, and one it holds that no entry stands
// for stays as it is.
TEST_F(ConfigDialog, SmtpSecurityShowsTheAccountDialogsWordsAndStoresTheKeys)
{
    const QStringList words = {"SSL/TLS", "STARTTLS", QString::fromUtf8("無")};
    const struct {
        const char* stored;
        QString shown;
        const char* kept;   // "none" is the default, held empty
    } shown[] = {{"", words[2], ""},           {"none", words[2], ""}, {"starttls", words[1], "starttls"},
                 {"tls", words[0], "tls"},     {"TLS", words[0], "TLS"}, {"SSL", "SSL", "SSL"}};
    for (const auto& c : shown) {
        SCOPED_TRACE(c.stored);
        mirla::test::ChangeConfig(*session, [&](Settings& cfg) { cfg.smtp_security = c.stored; });
        dialog = std::make_unique<TConfig>(*session, links, opener, wizard);
        dialog->FillOptions();
        auto* combo = Find<TNextComboBox>("SmtpSecurity");
        EXPECT_EQ(combo->Items().mid(0, 3), words);
        EXPECT_EQ(combo->Text(), c.shown);
        Settings after = session->Config();
        ApplyOptions(dialog->Values(), after);
        EXPECT_EQ(after.smtp_security, c.kept);   // untouched: kept as written
    }
    const char* chosen[] = {"tls", "starttls", ""};
    for (int i = 0; i < 3; ++i) {
        Find<TNextComboBox>("SmtpSecurity")->setItemIndex(i);
        Settings after = session->Config();
        ApplyOptions(dialog->Values(), after);
        EXPECT_EQ(after.smtp_security, chosen[i]) << i;
    }
}

TEST_F(ConfigDialog, TrayAndConnectionClicks)
{
    auto* tray = Find<TNextCheckBox>("ChkTray");
    auto* hide = Find<TNextCheckBox>("ChkHide");
    EXPECT_TRUE(hide->Checked());
    Click(tray);                                   // off: the dependent boxes go off and grey
    EXPECT_FALSE(tray->Checked());
    EXPECT_FALSE(hide->Checked());
    EXPECT_FALSE(hide->isEnabled());
    Click(tray);                                   // on again: usable, still unchecked
    EXPECT_TRUE(hide->isEnabled());
    EXPECT_FALSE(hide->Checked());

    auto* connection = Find<TNextComboBox>("TypConnect");
    connection->setItemIndex(1);
    emit connection->OnChange();
    EXPECT_FALSE(Find<TNextCheckBox>("ChkForce")->isEnabled());
    EXPECT_TRUE(Find<TNextCheckBox>("ChkForce")->Checked());

    Settings s = session->Config();
    ApplyOptions(dialog->Values(), s);
    EXPECT_FALSE(s.hidden);
    EXPECT_FALSE(s.RAS_connect);
    EXPECT_TRUE(s.forcecnx);
}

TEST_F(ConfigDialog, HotkeyFieldTakesAKeyAsShiftCtrl)
{
    auto* field = Find<THotKeyEdit>("HK1");
    QTest::keyClick(field, Qt::Key_Q, Qt::AltModifier);
    EXPECT_EQ(field->text(), "Maj+Ctrl+Q");
    QTest::keyClick(field, Qt::Key_F1);           // not a key a hotkey can use
    EXPECT_EQ(field->text(), "Maj+Ctrl+Q");
    Settings s = session->Config();
    ApplyOptions(dialog->Values(), s);
    EXPECT_EQ(s.hotkey, "Maj+Ctrl+Q");
    QTest::keyClick(field, Qt::Key_Backspace);
    ApplyOptions(dialog->Values(), s);
    EXPECT_EQ(s.hotkey, "");
}

TEST_F(ConfigDialog, FilterPageWritesItsFileOnEachChange)
{
    Find<QLineEdit>("SizeAtt")->setText("abc");
    Find<QLineEdit>("FilterEdit")->setText("casino");
    emit Find<TNextGrpBox>("AddFilt")->OnClick();
    EXPECT_EQ(Find<QLineEdit>("FilterEdit")->text(), "");
    EXPECT_EQ(Find<QListWidget>("FilterLst")->count(), 1);
    // The size box is taken back on OK only, in memory and on disk alike.
    EXPECT_EQ(ReadFile(dir.Path() + "/QoFilter.ini"),
              "\r\n[Filter1]\r\nstring=casino\r\n\r\n[Misc]\r\nmax_size=40\r\nauth_fltr= 0\r\n");
    EXPECT_EQ(session->Config().max_size, 40);

    Find<QLineEdit>("PopupEdit")->setText("Casino Royale");
    emit Find<TNextGrpBox>("NextGrpBox15")->OnClick();
    EXPECT_EQ(ReadFile(dir.Path() + "/QoKiller.ini"), "\r\n[Filter1]\r\nstring=Casino Royale\r\n");
    auto* list = Find<QListWidget>("PopupLst");
    list->setCurrentRow(0);
    emit list->itemClicked(list->item(0));
    EXPECT_EQ(Find<QLineEdit>("PopupEdit")->text(), "Casino Royale");
    emit Find<TNextGrpBox>("NextGrpBox16")->OnClick();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(ReadFile(dir.Path() + "/QoKiller.ini"), "");
}

// Cancel takes nothing of the option controls back: the filter file, written
// at once for the entry, keeps the size limit and author switch in force.
TEST_F(ConfigDialog, CancelAfterAFilterEditLeavesDiskAndMemoryAgreeing)
{
    const Settings before = session->Config();
    Find<QLineEdit>("SizeAtt")->setText("abc");
    Find<TNextCheckBox>("ChkAutFltr")->setChecked(true);
    Find<TNextCheckBox>("ChkFltr")->setChecked(true);
    Find<QLineEdit>("FilterEdit")->setText("casino");
    emit Find<TNextGrpBox>("AddFilt")->OnClick();
    dialog->reject();

    EXPECT_EQ(session->Config(), before);
    TFilterList onDisk;
    Settings read = before;
    ReadFilters(dir.Path(), onDisk, read);
    EXPECT_EQ(onDisk.Items(), session->Lists().FilterList.Items());
    EXPECT_EQ(onDisk.Items(), std::vector<std::string>{"casino"});
    EXPECT_EQ(read.max_size_text, before.max_size_text);
    EXPECT_EQ(read.max_size, before.max_size);
    EXPECT_EQ(read.auth_fltr, before.auth_fltr);
}

// Opening the dialog only reads: a start-up entry deleted elsewhere shows
// unchecked, but the settings in force change on OK alone.
TEST_F(ConfigDialog, FillingLeavesTheSettingsAsTheyWere)
{
    mirla::test::ChangeConfig(*session, [&](Settings& cfg) { cfg.autorun = cfg.sendto = true; });
    const Settings before = session->Config();
    TConfig again(*session, links, opener, wizard);
    again.FillOptions();
    EXPECT_FALSE(again.Values().ChkAutorun);
    EXPECT_EQ(session->Config(), before);
}

TEST_F(ConfigDialog, AccountsPageDefaultAndState)
{
    auto* list = Find<QListWidget>("LstAcc");
    list->setCurrentRow(1);
    emit list->itemClicked(list->item(1));
    EXPECT_TRUE(Find<QRadioButton>("ChkInact")->isChecked());
    emit Find<TNextGrpBox>("DefBtn")->OnClick();
    EXPECT_EQ(list->item(1)->text(), QString::fromUtf8("work (預設)   "));
    EXPECT_EQ(list->currentRow(), -1);
    EXPECT_NE(ReadFile(dir.Path() + "/Accounts.ini").find("Def = 1"), std::string::npos);
    EXPECT_TRUE(Find<TNextGrpBox>("BtnAssist")->isEnabled());
}

// "加入 ..." asks the window opener for the wizard on the session's own
// list: an account it adds is listed, selected and saved at once; a
// cancelled wizard changes nothing.
TEST_F(ConfigDialog, AddAsksTheOpenerForTheWizardAndTakesItsAccount)
{
    auto* list = Find<QListWidget>("LstAcc");
    emit Find<TNextGrpBox>("BtnAssist")->OnClick();
    ASSERT_EQ(wizard.asked.size(), 1u);
    EXPECT_EQ(wizard.asked[0], &session->Lists().AccountList);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/Accounts.ini"));

    wizard.adds = "mine";
    emit Find<TNextGrpBox>("BtnAssist")->OnClick();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(2)->text(), "mine");
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_NE(ReadFile(dir.Path() + "/Accounts.ini").find("acc_name = mine\r\n"), std::string::npos);
}

// The highlighted line is the one the buttons act on, whether a click, the
// arrow keys or a click that takes the highlight away put it there.
TEST_F(ConfigDialog, ButtonsActOnTheHighlightedLine)
{
    auto mail = std::make_unique<TPOPAcc>();
    mail->acc_name = mail->user_name = "mail";
    session->Lists().AccountList.Append("mail", std::move(mail));
    for (const char* entry : {"a", "b", "c"}) {
        session->Lists().FilterList.Append(entry);
        session->Lists().KillerList.Append(entry);
    }
    dialog->FillOptions();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));

    // Accounts: the state buttons and 預設值 take the line moved to.
    dialog->ShowPage(TConfig::Acc);
    auto* accounts = Find<QListWidget>("LstAcc");
    ClickLine(accounts, accounts->item(0));
    QTest::keyClick(accounts, Qt::Key_Down);            // "work", inactive
    EXPECT_TRUE(Find<QRadioButton>("ChkInact")->isChecked());
    Click(Find<QRadioButton>("ChkAct"));
    EXPECT_FALSE(session->Lists().AccountList.ObjectAt(1)->inactive);
    EXPECT_FALSE(session->Lists().AccountList.ObjectAt(0)->inactive);
    QTest::keyClick(accounts, Qt::Key_Down);            // "mail"
    emit Find<TNextGrpBox>("DefBtn")->OnClick();
    EXPECT_EQ(session->Config().DefaultAccount, 2);
    EXPECT_NE(ReadFile(dir.Path() + "/Accounts.ini").find("Def = 2"), std::string::npos);
    ClickLine(accounts, accounts->item(0));
    ClickLine(accounts, accounts->item(0), Qt::ControlModifier);   // no line highlighted
    ASSERT_TRUE(accounts->selectedItems().isEmpty());
    emit Find<TNextGrpBox>("DefBtn")->OnClick();
    EXPECT_EQ(session->Config().DefaultAccount, 255);

    // Filter and killer lists: 移除 and 修改 take the line moved to, and
    // the edit shows it.
    dialog->ShowPage(TConfig::Spam);
    auto* filters = Find<QListWidget>("FilterLst");
    ClickLine(filters, filters->item(0));
    QTest::keyClick(filters, Qt::Key_Down);
    EXPECT_EQ(Find<QLineEdit>("FilterEdit")->text(), "b");
    emit Find<TNextGrpBox>("DelFilt")->OnClick();
    EXPECT_EQ(session->Lists().FilterList.Items(), (std::vector<std::string>{"a", "c"}));
    EXPECT_NE(ReadFile(dir.Path() + "/QoFilter.ini").find("string=a\r\n"), std::string::npos);

    dialog->ShowPage(TConfig::Popup);
    auto* killer = Find<QListWidget>("PopupLst");
    ClickLine(killer, killer->item(2));
    QTest::keyClick(killer, Qt::Key_Up);
    Find<QLineEdit>("PopupEdit")->setText("B2");
    emit Find<TNextGrpBox>("NextGrpBox2")->OnClick();
    EXPECT_EQ(session->Lists().KillerList.Items(), (std::vector<std::string>{"a", "B2", "c"}));
    ClickLine(killer, killer->item(1), Qt::ControlModifier);
    ASSERT_TRUE(killer->selectedItems().isEmpty());
    emit Find<TNextGrpBox>("NextGrpBox16")->OnClick();   // no line: nothing removed
    EXPECT_EQ(session->Lists().KillerList.Count(), 3);

    // Reminders: the arrow keys load the editor; without a highlighted row
    // (Ctrl+Space takes it away; a click on a selected row edits its text)
    // 修改 changes nothing.
    for (int day : {1, 2}) {
        auto r = std::make_unique<TRemind>();
        r->text = "day " + std::to_string(day);
        TryEncodeDate(2026, 3, day, r->date);
        session->Lists().RemindList.Append("", std::move(r));
    }
    dialog->ShowPage(TConfig::Remind);
    auto* lv = Find<QTreeWidget>("LV");
    ClickLine(lv, lv->topLevelItem(0));
    QTest::keyClick(lv, Qt::Key_Down);
    EXPECT_EQ(Find<QLineEdit>("MemoEdit")->text(), "day 2");
    QTest::keyClick(lv, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(lv->selectedItems().isEmpty());
    Find<QLineEdit>("MemoEdit")->setText("changed");
    emit Find<TNextGrpBox>("Modif")->OnClick();
    EXPECT_EQ(session->Lists().RemindList.ObjectAt(1)->text, "day 2");
}

// A text of blanks only is refused with a word to the user; the list and
// its file stay as they were.
TEST_F(ConfigDialog, BlankTextsAreRefusedWithAMessage)
{
    std::vector<std::string> shown;
    dialog->ShowMessage = [&](const std::string& text) { shown.push_back(text); };
    Find<QLineEdit>("FilterEdit")->setText("   ");
    emit Find<TNextGrpBox>("AddFilt")->OnClick();
    EXPECT_EQ(shown, std::vector<std::string>{ConfigTexts::BlankEntry});
    EXPECT_EQ(Find<QListWidget>("FilterLst")->count(), 0);
    EXPECT_FALSE(std::ifstream(dir.Path() + "/QoFilter.ini").good());

    auto r = std::make_unique<TRemind>();
    r->text = "kept";
    session->Lists().RemindList.Append("", std::move(r));
    dialog->ShowPage(TConfig::Remind);
    auto* lv = Find<QTreeWidget>("LV");
    lv->setCurrentItem(lv->topLevelItem(0));
    Find<QLineEdit>("MemoEdit")->clear();
    emit Find<TNextGrpBox>("Modif")->OnClick();
    EXPECT_EQ(shown, (std::vector<std::string>{ConfigTexts::BlankEntry, ConfigTexts::BlankMemo}));
    EXPECT_EQ(session->Lists().RemindList.ObjectAt(0)->text, "kept");
    EXPECT_EQ(lv->topLevelItem(0)->text(0), "kept");
}

TEST_F(ConfigDialog, RemindersTabSortsAndTheListViewEdits)
{
    for (int day : {9, 2}) {
        auto r = std::make_unique<TRemind>();
        r->text = "day " + std::to_string(day);
        TryEncodeDate(2026, 3, day, r->date);
        session->Lists().RemindList.Append("", std::move(r));
    }
    dialog->ShowPage(TConfig::Remind);
    auto* lv = Find<QTreeWidget>("LV");
    ASSERT_EQ(lv->topLevelItemCount(), 2);
    EXPECT_EQ(lv->topLevelItem(0)->text(0), "day 2");
    EXPECT_EQ(lv->topLevelItem(1)->text(3), QString::fromUtf8("一次"));

    lv->setCurrentItem(lv->topLevelItem(1));
    EXPECT_EQ(Find<QLineEdit>("MemoEdit")->text(), "day 9");
    lv->topLevelItem(1)->setText(0, "");             // an empty rename is refused
    EXPECT_EQ(lv->topLevelItem(1)->text(0), "day 9");
    lv->topLevelItem(1)->setText(0, "renamed");
    EXPECT_NE(ReadFile(dir.Path() + "/QoRemind.ini").find("text =renamed"), std::string::npos)
        << ReadFile(dir.Path() + "/QoRemind.ini");
}

TEST_F(ConfigDialog, ReminderDateColumnShowsTheWholeDate)
{
    // The "C" locale's short date is "d MMM yyyy", the longest of the usual.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    auto r = std::make_unique<TRemind>();
    r->text = "dentist";
    TryEncodeDate(2026, 12, 13, r->date);
    session->Lists().RemindList.Append("", std::move(r));
    dialog->ShowPage(TConfig::Remind);
    auto* lv = Find<QTreeWidget>("LV");
    ASSERT_EQ(lv->topLevelItemCount(), 1);
    EXPECT_EQ(lv->topLevelItem(0)->text(1), "13 Dec 2026");
    EXPECT_GE(lv->columnWidth(1), static_cast<QAbstractItemView*>(lv)->sizeHintForColumn(1));
    EXPECT_GE(lv->columnWidth(1), lv->header()->sectionSizeHint(1));
    EXPECT_GE(lv->columnWidth(2), static_cast<QAbstractItemView*>(lv)->sizeHintForColumn(2));
    // The columns still fit the view side by side.
    int total = 0;
    for (int c = 0; c < lv->columnCount(); ++c)
        total += lv->columnWidth(c);
    EXPECT_LE(total, lv->width() - 2 * lv->frameWidth());
    QLocale::setDefault(before);
}

TEST_F(ConfigDialog, KillerPageSaysWhichWindowsItCloses)
{
    dialog->ShowPage(TConfig::Popup);
    auto* scope = Find<QLabel>("PopupScope");
    ASSERT_NE(scope, nullptr);
    EXPECT_TRUE(scope->isVisibleTo(dialog.get()));
    const QString text = scope->text();
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(ConfigTexts::KillerScope))) << text.toStdString();
    for (const BrowserClass& b : BrowserClasses())
        EXPECT_TRUE(text.contains(QString::fromUtf8(b.browser))) << b.browser;
    // All of it shows: no line is cut by the page's edge or the box under it.
    const QRect shown = scope->geometry();
    EXPECT_GE(shown.height(), scope->heightForWidth(shown.width()));
}

// The about page's fixed links go nowhere we do not own: the product's own
// entries open the guide shipped with it, the others are plain text.
TEST_F(ConfigDialog, AboutPageLinksOnlyToTheShippedGuide)
{
    qputenv("MIRLA_DATA_DIR", QByteArray((dir.Path() + "/share").c_str()));
    dialog = std::make_unique<TConfig>(*session, links, opener, wizard);
    dialog->FillOptions();
    dialog->ShowPage(TConfig::AboutPage);
    const std::string guide = "file://" + dir.Path() + "/share/guide/index.html";
    int toGuide = 0;
    for (TWebLnk* l : dialog->findChildren<TWebLnk*>()) {
        if (l->objectName() == "SkAuthor" || l->objectName() == "SkWeb")
            continue;   // the skin's own
        EXPECT_EQ(l->Target(), guide) << l->Caption().toStdString();
        toGuide += l->Target() == guide;
    }
    EXPECT_GE(toGuide, 2);   // the product name and the home page label's link
    for (const char* text : {ConfigTexts::Author, ConfigTexts::CoProduct, ConfigTexts::HomeLabel,
                             ConfigTexts::CoLabel}) {
        bool found = false;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            found = found || l->text() == QString::fromUtf8(text);
        EXPECT_TRUE(found) << text;
    }
    qunsetenv("MIRLA_DATA_DIR");
}

// The browse button of the mail program lists programs: a Linux program
// has no ".exe"; plain files are not offered.
TEST_F(ConfigDialog, ProgramBrowserShowsExecutableFiles)
{
    const std::string folder = dir.Path() + "/bin";
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/mailer", "#!/bin/sh\n");
    std::filesystem::permissions(folder + "/mailer", std::filesystem::perms::owner_all);
    WriteFile(folder + "/notes.txt", "text");
    Find<QLineEdit>("MailClient")->setText(QString::fromStdString(folder + "/"));
    QStringList listed;
    bool sawDialog = false;
    QTimer::singleShot(0, [&] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(files, nullptr);
        sawDialog = true;
        auto* view = files->findChild<QListView*>("listView");
        ASSERT_NE(view, nullptr);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            QApplication::processEvents();
            listed.clear();
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                listed << view->model()->index(r, 0, root).data().toString();
            if (listed.contains("notes.txt") || listed.contains("mailer"))
                break;
        }
        files->reject();
    });
    Click(Find<TNextGrpBox>("BrClient"));
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(listed.contains("mailer")) << listed.join(",").toStdString();
    EXPECT_FALSE(listed.contains("notes.txt")) << listed.join(",").toStdString();
}

TEST_F(ConfigDialog, AboutPageShowsTheSkin)
{
    dialog->ShowPage(TConfig::AboutPage);
    EXPECT_EQ(Find<QLabel>("SkName")->text(), "Blue sky");
    EXPECT_EQ(Find<TWebLnk>("SkAuthor")->Link(), "ann@x.org");
    EXPECT_EQ(Find<TWebLnk>("SkWeb")->Caption(), "www.a.org");
    EXPECT_EQ(Find<QLabel>("SkInfo")->text(), "Night glass");
}

}  // namespace
