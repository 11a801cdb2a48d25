#include "dialogs/TConfig.h"

#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "config/DateTime.h"
#include "config/SkinInfo.h"
#include "controls/TNextCheckBox.h"
#include "controls/TNextComboBox.h"
#include "controls/TNextGrpBox.h"
#include "controls/TNextImg.h"
#include "controls/TWebLnk.h"
#include "dialogs/ConfigTexts.h"
#include "dialogs/DialogParts.h"
#include "dialogs/TAssist.h"
#include "dialogs/TProprietes.h"
#include "dialogs/THotKeyEdit.h"
#include "platform/ShellLinks.h"
#include "platform/UserText.h"
#include "watcher/core/PopupKiller.h"
#include "dialogs/core/ServerSecurity.h"
#include "watcher/core/WallClockFormat.h"
#include "watcher/core/WatcherSession.h"

#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QUrl>

using namespace dialogparts;

namespace {

// The `smtp_security` value of the entry chosen. The entry the dialog
// opened with keeps the value as the file held it (its letter case, or a
// value no entry stands for).
std::string SmtpSecurityValue(int index, const std::string& shown)
{
    if (index < 0 || index >= ServerSecurity::kCount || index == ServerSecurity::IndexOf(shown))
        return shown;
    const std::string key = ServerSecurity::KeyOf(index);
    return key.empty() ? "none" : key;
}

// Sizes from the dialog's design: the client area, the banner, the pages.
constexpr int kClientWidth = 505;
constexpr int kClientHeight = 386;
constexpr int kBannerWidth = 100;
constexpr int kPageWidth = 403;
constexpr int kPageHeight = 343;
constexpr int kTabHeight = 19;
// Link colours of the about page.
const QColor kLinkColour(0, 0, 128);
const QColor kLinkHover(94, 94, 255);
// The reminder list's date and time columns at least, and its text column
// at least when they take more.
constexpr int kDateColumn = 70;
constexpr int kTimeColumn = 58;
constexpr int kEventColumnMin = 100;

// The highlighted line, -1 for none. The buttons act on it, whatever put
// it there (a click, the arrow keys, the program), never on the current
// line alone: Ctrl+click or Ctrl+Space takes the highlight away and leaves
// the current line where it was.
int Highlighted(const QListWidget* list)
{
    const QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.front());
}

int Highlighted(const QTreeWidget* view)
{
    const QList<QTreeWidgetItem*> items = view->selectedItems();
    return items.isEmpty() ? -1 : view->indexOfTopLevelItem(items.front());
}

void Browse(QWidget* parent, QLineEdit* into, const char* filter)
{
    const QString file = QFileDialog::getOpenFileName(parent, QString(), into->text(), FileFilter(filter));
    if (!file.isEmpty())
        into->setText(file);
}

// Folders and the files that can be run. (The file model's own permission
// filter cannot say that: asking for executables hides readable files.)
class ProgramsOnly : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }
};

// The mail program: Linux programs have no ".exe", so the dialog lists the
// files that can be run (and the folders), whatever their names. Qt's own
// dialog: only it takes a filtering model.
void BrowseProgram(QWidget* parent, QLineEdit* into)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(FileFilter(ConfigTexts::ProgramFilter));
    dialog.setProxyModel(new ProgramsOnly(&dialog));
    // The field holds "program,parameters".
    const QString current = into->text().section(u',', 0, 0).trimmed();
    if (!current.isEmpty()) {
        const QFileInfo info(current);
        dialog.setDirectory(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
        if (!info.isDir())
            dialog.selectFile(info.fileName());
    }
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        into->setText(dialog.selectedFiles().front());
}

}  // namespace

TConfig::TConfig(WatcherSession& session, ShellLinks& links, DesktopOpener& opener, QWidget* parent)
    : QDialog(parent), session_(session), links_(links), opener_(opener)
{
    FixedDialog(this, ConfigTexts::Caption, kClientWidth, kClientHeight);
    ShowMessage = WarningBox(this, ConfigTexts::Caption);

    accounts_ = std::make_unique<AccountListEditor>(session_.Lists().AccountList, session_.DefaultAccount(),
                                                    [this] { SaveAccountsNow(); }, &session_.Passwords());
    filters_.editor = std::make_unique<StringListEditor>(session_.Lists().FilterList, [this] { SaveFiltersNow(); });
    killer_.editor = std::make_unique<StringListEditor>(session_.Lists().KillerList, [this] { SaveKillerNow(); });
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
    QMessageBox::critical(this, Q(ConfigTexts::Caption), Q(error));
}

// ------------------------------------------------------------------ frame

void TConfig::BuildFrame()
{
    NextGrpBox9 = Banner(this, "NextGrpBox9", ConfigTexts::Banner, ConfigTexts::BannerComment, kBannerWidth, kPageHeight);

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
        tab->setGeometry(0, 120 + i * (kTabHeight + 6), kBannerWidth, kTabHeight);
        connect(tab, &TNextImg::clicked, this, [this, i] { ShowPage(Page(i)); });
        tabs_.push_back(tab);
    }

    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(4, kPageHeight + 3, kClientWidth - 8, 2);

    auto* ok = new QPushButton(Q(ConfigTexts::Ok), this);
    ok->setObjectName("OK");
    ok->setDefault(true);
    ok->setGeometry(kClientWidth - 180, kPageHeight + 12, 80, 25);
    connect(ok, &QPushButton::clicked, this, &TConfig::OKClick);
    auto* cancel = new QPushButton(Q(ConfigTexts::Cancel), this);
    cancel->setObjectName("Cancel");
    cancel->setGeometry(kClientWidth - 92, kPageHeight + 12, 80, 25);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TConfig::ShowPage(Page page)
{
    for (int i = 0; i < int(pages_.size()); ++i) {
        tabs_[std::size_t(i)]->SetDown(i == page);
        pages_[std::size_t(i)]->setVisible(i == page);
    }
    if (page == Remind)
        RemindShow();
    if (page == AboutPage)
        AboutClick();
}

void TConfig::showEvent(QShowEvent* event)
{
    // Every opening starts on the general page.
    for (int i = 0; i < int(pages_.size()); ++i) {
        tabs_[std::size_t(i)]->SetDown(i == Opt);
        pages_[std::size_t(i)]->setVisible(i == Opt);
    }
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TConfig::OKClick()
{
    // The owner takes the options back through the session, which writes
    // the filter file's size text and author switch with them.
    accept();
}

// ------------------------------------------------------------ general page

QWidget* TConfig::BuildGeneralPage()
{
    auto* page = new QWidget(this);
    const int w = kPageWidth - 4;

    TNextGrpBox* net = Group(page, ConfigTexts::GrpConnection, 0, 0, w, 92);
    TypConnect = Combo(net, {ConfigTexts::Modem, ConfigTexts::Lan}, 10, 20, 110);
    connect(TypConnect, &TNextComboBox::OnChange, this, [this] { ChkForce->setEnabled(TypConnect->ItemIndex() == 0); });
    ChkForce = Check(net, ConfigTexts::ChkForce, 140, 23, 240);
    ChkAuto = Check(net, ConfigTexts::ChkAuto, 10, 46, 370);
    ChkMin = Check(net, ConfigTexts::ChkMin, 10, 68, 150);
    Min = new QSpinBox(net);
    Min->setRange(1, 120);
    Min->setGeometry(165, 65, 50, 20);
    Paint(Min);
    Label(net, ConfigTexts::Minutes, 220, 68);
    CbAll = Check(net, ConfigTexts::CbAll, 260, 68, 135);

    TNextGrpBox* win = Group(page, ConfigTexts::GrpWindows, 0, 94, w, 82);
    ChkAutorun = Check(win, ConfigTexts::ChkAutorun, 10, 20, 170);
    ChkSendTo = Check(win, ConfigTexts::ChkSendTo, 200, 20, 190);
    ChkTray = Check(win, ConfigTexts::ChkTray, 10, 39, 170);
    connect(ChkTray, &TNextCheckBox::OnClick, this, [this] {
        OptionValues v = Values();
        TrayClicked(v);
        ChkHide->setChecked(v.ChkHide);
        ChkReHide->setChecked(v.ChkReHide);
        ChkHide->setEnabled(v.ChkHideEnabled);
        ChkReHide->setEnabled(v.ChkReHideEnabled);
    });
    ChkHide = Check(win, ConfigTexts::ChkHide, 200, 39, 190);
    Label(win, ConfigTexts::HK2, 10, 58);
    HK2 = new THotKeyEdit(win);
    HK2->setGeometry(200, 56, 120, 20);
    Paint(HK2);

    TNextGrpBox* misc = Group(page, ConfigTexts::GrpMisc, 0, 178, w, 82);
    ChkSnd = Check(misc, ConfigTexts::ChkSnd, 10, 22, 125);
    SndFile = Edit(misc, 140, 19, 214);
    auto* sndBr = Button(misc, "...", 358, 19, 32);
    sndBr->setObjectName("SndBr");
    connect(sndBr, &TNextGrpBox::OnClick, this, [this] { Browse(this, SndFile, ConfigTexts::SoundFilter); });
    ChkStick = Check(misc, ConfigTexts::ChkStick, 10, 42, 230);
    CkDisScroll = Check(misc, ConfigTexts::CkDisScroll, 250, 42, 140);
    Label(misc, ConfigTexts::ScrollSpeed, 10, 61);
    ScrollSpeed = Combo(misc, {ConfigTexts::Slow, ConfigTexts::Normal, ConfigTexts::Fast}, 140, 58, 110);
    ChkNotify = Check(misc, ConfigTexts::ChkNotify, 256, 61, 134);

    TNextGrpBox* client = Group(page, ConfigTexts::GrpMailClient, 0, 262, w, 80);
    ChkMail = Check(client, ConfigTexts::ChkMail, 10, 22, 125);
    MailClient = Edit(client, 140, 19, 214);
    auto* clientBr = Button(client, "...", 358, 19, 32);
    clientBr->setObjectName("BrClient");
    connect(clientBr, &TNextGrpBox::OnClick, this, [this] { BrowseProgram(this, MailClient); });
    Label(client, ConfigTexts::WhenLaunched, 10, 44);
    ChkRAZ = Check(client, ConfigTexts::ChkRAZ, 30, 60, 150);
    ChkReHide = Check(client, ConfigTexts::ChkReHide, 200, 60, 190);

    for (auto [widget, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
             {TypConnect, "TypConnect"}, {ChkForce, "ChkForce"}, {ChkAuto, "ChkAuto"}, {ChkMin, "ChkMin"},
             {Min, "Min"}, {CbAll, "CbAll"}, {ChkAutorun, "ChkAutorun"}, {ChkTray, "ChkTray"},
             {ChkHide, "ChkHide"}, {ChkSendTo, "ChkSendTo"}, {HK2, "HK2"}, {ChkSnd, "ChkSnd"},
             {SndFile, "SndFile"}, {ChkStick, "ChkStick"}, {CkDisScroll, "CkDisScroll"},
             {ScrollSpeed, "ScrollSpeed"}, {ChkMail, "ChkMail"}, {MailClient, "MailClient"},
             {ChkRAZ, "ChkRAZ"}, {ChkReHide, "ChkReHide"}, {ChkNotify, "ChkNotify"}})
        widget->setObjectName(name);
    return page;
}

// ----------------------------------------------------------- accounts page

QWidget* TConfig::BuildAccountsPage()
{
    auto* page = new QWidget(this);
    const int w = kPageWidth - 4;

    TNextGrpBox* acc = Group(page, ConfigTexts::GrpAccounts, 0, 0, w, 142);
    LstAcc = List(acc, 10, 20, 200, 112);
    LstAcc->setObjectName("LstAcc");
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
        accounts_->MakeDefault();
        ListAccounts();
    });
    TNextGrpBox* state = Group(acc, ConfigTexts::GrpState, 300, 20, 92, 64);
    ChkAct = new QRadioButton(Q(ConfigTexts::ChkAct), state);
    ChkAct->setGeometry(8, 20, 80, 18);
    ChkInact = new QRadioButton(Q(ConfigTexts::ChkInact), state);
    ChkInact->setGeometry(8, 40, 80, 18);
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
    if (selected >= 0)
        LstAcc->setCurrentRow(selected);
    else
        LstAcc->setCurrentRow(-1);
}

void TConfig::SaveAccountsNow()
{
    std::string error;
    if (!session_.SaveAccounts(&error))
        ReportSaveError(error);
}

unsigned TConfig::ProbeWaitMs() const { return unsigned(WaitLimitMs(session_.Config().timeout)); }

void TConfig::BtnAssistClick()
{
    TAssist wizard(session_.Lists().AccountList, ProbeWaitMs(), this);
    if (ShowAccountDialog)
        ShowAccountDialog(wizard);
    else
        wizard.exec();
    if (!wizard.Done())
        return;
    accounts_->Appended();
    ListAccounts();
}

void TConfig::BtPropClick()
{
    const int line = accounts_->Selected();
    if (session_.Lists().AccountList.Empty() || line < 0)
        return;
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
    accounts_->Select(line);
    ListAccounts();
}

void TConfig::ShowState()
{
    const std::optional<bool> inactive = accounts_->ShowState();
    if (!inactive)
        return;
    (*inactive ? ChkInact : ChkAct)->setChecked(true);
}

// ------------------------------------------------- filter and killer pages

void TConfig::ListPage::Render()
{
    const QSignalBlocker block(list);
    list->clear();
    for (const std::string& entry : editor->List().Items())
        list->addItem(Q(entry));
    list->setCurrentRow(editor->Selected());
    edit->setText(Q(editor->Edit));
}

void TConfig::SaveFiltersNow()
{
    std::string error;
    // With the size limit and author switch in force: the page's boxes are
    // taken back on OK only.
    if (!session_.SaveFilters(&error))
        ReportSaveError(error);
}

void TConfig::SaveKillerNow()
{
    std::string error;
    if (!session_.SaveKiller(&error))
        ReportSaveError(error);
}

QWidget* TConfig::BuildListPage(bool filters)
{
    auto* page = new QWidget(this);
    const int w = kPageWidth - 4;
    ListPage& lp = filters ? filters_ : killer_;

    TNextGrpBox* group = Group(page, filters ? ConfigTexts::GrpFilter : ConfigTexts::GrpPopup, 0, 0, w, 342);
    lp.edit = Edit(group, 60, 20, 240);
    Label(group, ConfigTexts::FilterLabel, 10, 23, -1, lp.edit);
    if (!filters)
        lp.edit->setToolTip(Q(ConfigTexts::PopupHint));
    lp.list = List(group, 10, 46, 290, 170);
    auto* add = Button(group, ConfigTexts::Add, 312, 20);
    auto* change = Button(group, ConfigTexts::Change, 312, 46);
    auto* remove = Button(group, ConfigTexts::Remove, 312, 72);
    ListPage* p = &lp;
    auto editThen = [this, p](StringListEditor::Outcome (StringListEditor::*action)()) {
        p->editor->Edit = S(p->edit->text());
        if ((p->editor.get()->*action)() == StringListEditor::Outcome::Blank) {
            ShowMessage(ConfigTexts::BlankEntry);
            return;
        }
        p->Render();
    };
    const auto select = [p] {
        p->editor->Select(Highlighted(p->list));
        p->edit->setText(Q(p->editor->Edit));
    };
    connect(lp.list, &QListWidget::itemSelectionChanged, this, select);
    connect(lp.list, &QListWidget::itemClicked, this, select);
    connect(add, &TNextGrpBox::OnClick, this, [editThen] { editThen(&StringListEditor::Add); });
    connect(change, &TNextGrpBox::OnClick, this, [editThen] { editThen(&StringListEditor::Change); });
    connect(remove, &TNextGrpBox::OnClick, this, [p] {
        p->editor->Remove();
        p->Render();
    });

    // The page's switches under the list.
    auto* options = new QWidget(group);
    options->setGeometry(0, 220, w, 120);
    if (filters) {
        lp.edit->setObjectName("FilterEdit");
        lp.list->setObjectName("FilterLst");
        add->setObjectName("AddFilt");
        change->setObjectName("NextGrpBox14");
        remove->setObjectName("DelFilt");
        ChkFltr = Check(options, ConfigTexts::ChkFltr, 10, 22, 380);
        ChkAutFltr = Check(options, ConfigTexts::ChkAutFltr, 10, 44, 380);
        SizeAtt = Edit(options, 220, 67, 60);
        Label(options, ConfigTexts::SizeAtt, 10, 70, -1, SizeAtt);
        Label(options, ConfigTexts::Kb, 286, 70);
        ChkFltr->setObjectName("ChkFltr");
        ChkAutFltr->setObjectName("ChkAutFltr");
        SizeAtt->setObjectName("SizeAtt");
    } else {
        lp.edit->setObjectName("PopupEdit");
        lp.list->setObjectName("PopupLst");
        add->setObjectName("NextGrpBox15");
        change->setObjectName("NextGrpBox2");
        remove->setObjectName("NextGrpBox16");
        CkPopup = Check(options, ConfigTexts::CkPopup, 10, 22, 380);
        Label(options, ConfigTexts::HK1, 10, 48);
        HK1 = new THotKeyEdit(options);
        HK1->setGeometry(200, 45, 120, 20);
        Paint(HK1);
        CkPopup->setObjectName("CkPopup");
        HK1->setObjectName("HK1");
        // The killer closes browser windows only; the page says which.
        QStringList browsers;
        for (const BrowserClass& b : BrowserClasses())
            if (!browsers.contains(Q(b.browser)))
                browsers << Q(b.browser);
        QLabel* scope = Note(options, "", 10, 72, w - 20, 46);
        scope->setText(Q(ConfigTexts::KillerScope) + browsers.join(", ") + ".");
        scope->setObjectName("PopupScope");
    }
    return page;
}

// ----------------------------------------------------------- reminders page

QWidget* TConfig::BuildRemindPage()
{
    auto* page = new QWidget(this);
    const int w = kPageWidth - 4;
    TNextGrpBox* group = Group(page, ConfigTexts::GrpRemind, 0, 0, w, 342);
    ChkRemind = Check(group, ConfigTexts::ChkRemind, 10, 20, 300);
    ChkRemind->setObjectName("ChkRemind");

    LV = new QTreeWidget(group);
    LV->setObjectName("LV");
    LV->setGeometry(10, 40, 378, 170);
    LV->setRootIsDecorated(false);
    LV->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV->setSelectionMode(QAbstractItemView::SingleSelection);
    LV->setHeaderLabels({Q(ConfigTexts::ColEvent), Q(ConfigTexts::ColDate), Q(ConfigTexts::ColTime),
                         Q(ConfigTexts::ColRepeat)});
    LV->header()->setSectionsClickable(false);
    LV->header()->setDefaultAlignment(Qt::AlignCenter);
    LV->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    for (auto [column, width] : {std::pair{0, 170}, {1, 70}, {2, 58}, {3, 56}})
        LV->setColumnWidth(column, width);
    LV->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    Paint(LV);
    // Arrow keys move the selection and load the editor, as a click does;
    // a click on the selected row loads it again.
    const auto selectReminder = [this] {
        if (const TRemind* r = reminders_->Select(Highlighted(LV)))
            LoadReminder(*r);
    };
    connect(LV, &QTreeWidget::itemSelectionChanged, this, selectReminder);
    connect(LV, &QTreeWidget::itemClicked, this, selectReminder);
    connect(LV, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column != 0)
            return;
        const TRemind* r = reminders_->Select(LV->indexOfTopLevelItem(item));
        if (!r)
            return;
        const std::string text = S(item->text(0));
        if (text == r->text)
            return;
        if (!reminders_->Rename(text)) {
            const QSignalBlocker block(LV);
            item->setText(0, Q(r->text));   // an empty caption is refused
        }
    });

    MemoEdit = Edit(group, 80, 219, 308);
    MemoEdit->setObjectName("MemoEdit");
    Label(group, ConfigTexts::MemoText, 10, 222, -1, MemoEdit);
    ChkDate = new QDateEdit(group);
    Label(group, ConfigTexts::MemoDate, 10, 248, -1, ChkDate);
    ChkDate->setObjectName("ChkDate");
    ChkDate->setCalendarPopup(true);
    ChkDate->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    ChkDate->setGeometry(80, 245, 110, 20);
    ChkTime = new QTimeEdit(group);
    Label(group, ConfigTexts::MemoTime, 200, 248, -1, ChkTime);
    ChkTime->setObjectName("ChkTime");
    ChkTime->setDisplayFormat(WallClockFormat());
    ChkTime->setGeometry(270, 245, 118, 20);
    Label(group, ConfigTexts::Repeat, 10, 274);
    QStringList repeats;
    for (const char* item : ReminderEditor::kRepeatItems)
        repeats << Q(item);
    LstRep = new TNextComboBox(group);
    LstRep->setObjectName("LstRep");
    LstRep->setItems(repeats);
    LstRep->setGeometry(80, 271, 110, TNextComboBox::kHeight);

    auto* add = Button(group, ConfigTexts::Add, 80, 305);
    auto* modif = Button(group, ConfigTexts::Change, 160, 305);
    auto* del = Button(group, ConfigTexts::Remove, 240, 305);
    add->setObjectName("AddMemo");
    modif->setObjectName("Modif");
    del->setObjectName("DelMemo");
    auto editor = [this] {
        struct Fields {
            std::string text;
            double day;
            int hour, minute, repeat;
        } f;
        f.text = S(MemoEdit->text());
        const QDate d = ChkDate->date();
        TryEncodeDate(d.year(), d.month(), d.day(), f.day);
        f.hour = ChkTime->time().hour();
        f.minute = ChkTime->time().minute();
        f.repeat = LstRep->ItemIndex();
        return f;
    };
    connect(add, &TNextGrpBox::OnClick, this, [this, editor] {
        auto f = editor();
        const ReminderEditor::Outcome done = reminders_->Add(f.text, f.day, f.hour, f.minute, f.repeat);
        if (done == ReminderEditor::Outcome::Blank)
            ShowMessage(ConfigTexts::BlankMemo);
        if (done != ReminderEditor::Outcome::Done)
            return;
        RenderReminders();
        MemoEdit->clear();
    });
    connect(modif, &TNextGrpBox::OnClick, this, [this, editor] {
        auto f = editor();
        const ReminderEditor::Outcome done = reminders_->Modify(f.text, f.day, f.hour, f.minute, f.repeat);
        if (done == ReminderEditor::Outcome::Blank)
            ShowMessage(ConfigTexts::BlankMemo);
        if (done == ReminderEditor::Outcome::Done)
            RenderReminders();
    });
    connect(del, &TNextGrpBox::OnClick, this, [this] {
        if (reminders_->Selected() < 0)
            return;
        reminders_->Delete();
        RenderReminders();
        ChkDate->setDate(QDate::currentDate());
        ChkTime->setTime(QTime::currentTime());
    });
    return page;
}

void TConfig::RemindShow()
{
    reminders_->Show();
    MemoEdit->clear();
    ChkDate->setDate(QDate::currentDate());
    ChkTime->setTime(QTime::currentTime());
    RenderReminders();
}

void TConfig::RenderReminders()
{
    const QSignalBlocker block(LV);
    const int selected = reminders_->Selected();
    LV->clear();
    const QLocale locale;
    const TRemindList& list = reminders_->List();
    for (int i = 0; i < list.Count(); ++i) {
        const TRemind* r = list.ObjectAt(i);
        if (!r)
            continue;
        const CalendarDate d = DecodeDate(r->date);
        const ClockTime t = DecodeTime(r->time);
        auto* item = new QTreeWidgetItem(LV);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setText(0, Q(r->text));
        item->setText(1, locale.toString(QDate(d.year, d.month, d.day), QLocale::ShortFormat));
        item->setText(2, locale.toString(QTime(t.hour, t.minute, 0), WallClockFormat(locale)));
        item->setText(3, Q(ReminderEditor::RepeatText(r->rappel)));
        for (int c = 1; c < 4; ++c)
            item->setTextAlignment(c, Qt::AlignCenter);
    }
    FitDateColumn();
    if (selected >= 0 && selected < LV->topLevelItemCount())
        LV->setCurrentItem(LV->topLevelItem(selected));
    else
        LV->setCurrentItem(nullptr);
}

void TConfig::FitDateColumn()
{
    // The locale's short date ("13 Dec 2026") and long time ("23:00:00")
    // are wider than the design's 70 and 58 pixels: they take what they
    // need, the text column gives it up.
    for (auto [column, least] : {std::pair{1, kDateColumn}, std::pair{2, kTimeColumn}}) {
        LV->resizeColumnToContents(column);
        LV->setColumnWidth(column, std::max(least, LV->columnWidth(column)));
    }
    const int others = LV->columnWidth(1) + LV->columnWidth(2) + LV->columnWidth(3);
    LV->setColumnWidth(0, std::max(kEventColumnMin, LV->width() - 2 * LV->frameWidth() - others));
}

void TConfig::LoadReminder(const TRemind& r)
{
    MemoEdit->setText(Q(r.text));
    const CalendarDate d = DecodeDate(r.date);
    ChkDate->setDate(QDate(d.year, d.month, d.day));
    const ClockTime t = DecodeTime(r.time);
    ChkTime->setTime(QTime(t.hour, t.minute, 0));
    LstRep->setItemIndex(r.rappel);
    // A code this version does not know is shown as it stands.
    if (r.rappel >= std::size(ReminderEditor::kRepeatItems))
        LstRep->setText(Q(ReminderEditor::RepeatText(r.rappel)));
}

// -------------------------------------------------------------- about page

QWidget* TConfig::BuildAboutPage()
{
    auto* page = new QWidget(this);
    TNextGrpBox* group = Group(page, ConfigTexts::GrpAbout, 0, 0, kPageWidth - 4, 342);
    auto link = [&](const char* caption, const std::string& target, TWebLnk::LinkKind kind, int x, int y) {
        auto* l = new TWebLnk(group);
        l->setOpener(&opener_);
        l->setTypeLnk(kind);
        l->setColor(kLinkColour);
        l->setColorOn(kLinkHover);
        l->setLink(target);
        l->setCaption(Q(caption));
        l->move(x, y);
        return l;
    };
    // The product's links open the guide that ships with it: we own no web
    // site, and a link to someone else's domain promises what it may not
    // keep. The author and the co-developer's product are plain text.
    const std::string guide = QUrl::fromLocalFile(QString::fromStdString(DefaultsDir() + "/guide/index.html"))
                                  .toString(QUrl::FullyEncoded)
                                  .toStdString();
    TWebLnk* product = link(ConfigTexts::Product, guide, TWebLnk::ltWeb, 20, 24);
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    product->setCaption(Q(ConfigTexts::Product));
    Label(group, ConfigTexts::Version, 20, 46);
    Label(group, ConfigTexts::Ownership, 20, 66);
    Label(group, ConfigTexts::Author, 140, 66);
    Label(group, ConfigTexts::Rights, 20, 86);
    Label(group, ConfigTexts::HomeLabel, 20, 110);
    link(ConfigTexts::GuideLink, guide, TWebLnk::ltWeb, 110, 110);
    Label(group, ConfigTexts::CoLabel, 20, 130);
    Label(group, ConfigTexts::CoProduct, 110, 130);
    Label(group, ConfigTexts::Terms, 20, 154, 360);

    auto* line = new QFrame(group);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(10, 180, kPageWidth - 24, 2);
    Label(group, ConfigTexts::SkName, 20, 194);
    SkName = Label(group, "", 110, 194, 270);
    SkName->setFont(bold);
    SkName->setObjectName("SkName");
    Label(group, ConfigTexts::SkAuthor, 20, 216);
    SkAuthor = link("", "", TWebLnk::ltEmail, 110, 216);
    SkAuthor->setObjectName("SkAuthor");
    Label(group, ConfigTexts::SkWeb, 20, 238);
    SkWeb = link("", "", TWebLnk::ltWeb, 110, 238);
    SkWeb->setObjectName("SkWeb");
    Label(group, ConfigTexts::SkInfo, 20, 260);
    SkInfo = new QLabel(group);
    SkInfo->setObjectName("SkInfo");
    SkInfo->setWordWrap(true);
    SkInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SkInfo->setGeometry(110, 260, 253, 49);
    return page;
}

void TConfig::AboutClick()
{
    SkInfo->clear();
    SkWeb->setCaption(QString());
    SkWeb->setLink({});
    SkAuthor->setCaption(QString());
    SkAuthor->setLink({});
    const std::string path = session_.Config().current_skin + "skin.ini";
    const std::optional<SkinInfo> info = ReadSkinInfo(path);
    if (!info) {
        ReportSaveError("cannot read " + path);
        return;
    }
    if (!info->name.empty())
        SkName->setText(Q(info->name));
    SkAuthor->setCaption(Q(info->author));
    SkAuthor->setLink(info->mail);
    SkWeb->setCaption(Q(info->web));
    SkWeb->setLink(info->web);
    SkInfo->setText(Q(info->info));
}

// ----------------------------------------------------------- load and read

void TConfig::FillOptions()
{
    ListAccounts();
    filters_.Render();
    killer_.Render();
    if (!session_.Lists().AccountList.Empty()) {
        accounts_->Select(0);
        LstAcc->setCurrentRow(0);
        ShowState();
    }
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
    OptionValues v = shown_;
    v.TypConnect = TypConnect->ItemIndex();
    v.ChkForce = ChkForce->Checked();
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
    v.SmtpSecurity = SmtpSecurityValue(SmtpSecurity->ItemIndex(), shown_.SmtpSecurity);
    v.ChkSmtpAuth = ChkSmtpAuth->Checked();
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
    if (HK1->HotKeyText() != THotKeyEdit::ShownText(shown_.HK1))
        v.HK1 = HK1->HotKeyText();
    v.ChkRemind = ChkRemind->Checked();
    return v;
}
