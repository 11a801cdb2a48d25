#include "watcher/TMIRLA.h"

#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "controls/TImgBtn.h"
#include "controls/TPopupMenu.h"
#include "platform/DesktopOpener.h"
#include "platform/DesktopWindows.h"
#include "platform/LoginPageOpener.h"
#include "platform/ShellLinks.h"
#include "platform/TrayIcon.h"
#include "platform/UserText.h"
#include "watcher/MainWindowTexts.h"
#include "watcher/TImage.h"
#include "watcher/WatcherNotify.h"
#include "watcher/WindowPictures.h"
#include "watcher/core/MailClientCommand.h"
#include "watcher/core/PopupKiller.h"
#include "watcher/core/WatcherSession.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <filesystem>

TMIRLA::TMIRLA(const std::string& configDir, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool),
      session_(std::make_unique<WatcherSession>(configDir, *this, this,
                                                [this](std::function<void()> result) {
                                                    // Mail work hands its results to the window thread.
                                                    QMetaObject::invokeMethod(this, std::move(result), Qt::QueuedConnection);
                                                }))
{
    // The texts keep the carriage returns they are stored with; a Qt label
    // breaks lines at "\n".
    ShowMessage = [this](const std::string& message) {
        std::string shown = message;
        std::replace(shown.begin(), shown.end(), '\r', '\n');
        QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), DecodeUserText(shown),
                        QMessageBox::Ok, isVisible() ? this : nullptr);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
    };
    // Queued: the start may fail before the event loop runs.
    EndProgram = [](int code) { QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); }); };
    opener_ = CreateDesktopOpener(this);
    loginPages_ = CreateLoginPageOpener(*opener_);
    // A watcher on its own settings folder starts at logon on that folder.
    std::vector<std::string> arguments;
    if (configDir != ResolveConfigDir(std::string()))
        arguments = {"--config-dir", std::filesystem::absolute(configDir).lexically_normal().string()};
    links_ = CreateShellLinks(arguments);
    OpenUrl = [this](const std::string& url) {
        opener_->OpenUrl(url, [this, url] { StatusNotice(MainWindowTexts::CannotOpen(url)); });
    };
    FormCreate();
}

TMIRLA::~TMIRLA() = default;

void TMIRLA::CreateComponents()
{
    setWindowTitle("MIRLA");
    setObjectName("TMIRLA");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(false);

    STATBMP = new TImage(this);
    STATBMP->setObjectName("STATBMP");
    Online = new TImage(this);
    Online->setObjectName("Online");
    Online->setAutoSize(true);
    NBMSGBMP = new TImage(this);
    NBMSGBMP->setObjectName("NBMSGBMP");
    NBMSGBMP->setToolTip(QString::fromUtf8(MainWindowTexts::CountHint));
    FLAG = new TImage(this);
    FLAG->setObjectName("FLAG");
    FLAG->setAutoSize(true);

    struct Btn {
        TImgBtn*& button;
        const char* name;
        const char* hint;
    };
    for (const Btn& b : {Btn{MAIL, "MAIL", "Run mail client"}, Btn{Connect, "Connect", "Connect to mail server"},
                         Btn{RefreshBtn, "RefreshBtn", "Check for Messages"},
                         Btn{Disconnect, "Disconnect", "Hang-up the line"}}) {
        b.button = new TImgBtn(this);
        b.button->setObjectName(b.name);
        b.button->setToolTip(b.hint);
        const std::string hint = b.hint;
        connect(b.button, &TImgBtn::mouseEnter, this, [this, hint] {
            session_->State().Line.PendingNotice = hint;
            ShowErr();
        });
        connect(b.button, &TImgBtn::mouseLeave, this, [this] { HideHint(); });
    }

    for (int i = 0; i < 4; ++i)
        ImgLst.push_back(WindowPictures::MenuImage(i));

    auto makeTimer = [this](QTimer*& t, const char* name, int interval, void (TMIRLA::*handler)()) {
        t = new QTimer(this);
        t->setObjectName(name);
        t->setInterval(interval);
        t->setTimerType(Qt::PreciseTimer);
        connect(t, &QTimer::timeout, this, handler);
    };
    makeTimer(Timer, "Timer", 60000, &TMIRLA::TimerTimer);
    makeTimer(Scroll, "Scroll", 30, &TMIRLA::DoScroll);
    makeTimer(TimeMemo, "TimeMemo", 30000, &TMIRLA::TimeMemoTimer);
    makeTimer(POPUPK, "POPUPK", 90, &TMIRLA::POPUPKTimer);
    Timer->setTimerType(Qt::CoarseTimer);
    TimeMemo->setTimerType(Qt::CoarseTimer);

    CreateMenu();
}

void TMIRLA::CreateMenu()
{
    PopMnu = new TPopupMenu(this);
    PopMnu->setObjectName("PopMnu");
    auto item = [this](QMenu* menu, const char* name, const char* caption, int image = -1) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        if (image >= 0)
            a->setIcon(QIcon(ImgLst[std::size_t(image)]));
        return a;
    };
    auto separator = [](QMenu* menu, const char* name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(name);
        return a;
    };
    Config1 = item(PopMnu, "Config1", "組態", WindowPictures::Config);
    N2 = separator(PopMnu, "N2");
    SkinMnu = new TPopupMenu(QString::fromUtf8("控制面板"), PopMnu);
    SkinMnu->setObjectName("SkinMnu");
    SkinMnu->menuAction()->setObjectName("SkinMnu");
    PopMnu->addMenu(SkinMnu);
    Otherskin = item(SkinMnu, "Otherskin", "取得更多的 Mirla 控制面板...");
    Otherskin->setIcon(QIcon(WindowPictures::OtherSkinImage()));
    N4 = separator(SkinMnu, "N4");
    N1 = separator(PopMnu, "N1");
    NewMail = item(PopMnu, "NewMail", "新的 Qo 郵件 ...", WindowPictures::NewMail);
    N6 = separator(PopMnu, "N6");
    Cacher = item(PopMnu, "Cacher", "縮到系統列");
    OnTop = item(PopMnu, "OnTop", "留在最上層");
    OnTop->setCheckable(true);
    OnTop->setChecked(true);
    N7 = separator(PopMnu, "N7");
    Aide = item(PopMnu, "Aide", "說明(&H)", WindowPictures::Help);
    N3 = separator(PopMnu, "N3");
    Exit1 = item(PopMnu, "Exit1", "結束", WindowPictures::Exit);

    // Hiding to the tray is allowed or not each time the menu opens
    // (PopMnuPopup).
    Cacher->setEnabled(false);

    connect(PopMnu, &QMenu::aboutToShow, this, &TMIRLA::PopMnuPopup);
    connect(Otherskin, &QAction::triggered, this, &TMIRLA::OtherSkinClick);
    connect(OnTop, &QAction::triggered, this, &TMIRLA::OnTopClick);
    connect(Exit1, &QAction::triggered, this, &TMIRLA::Exit1Click);
    // Queued: the modal dialog runs once the menu has closed, not nested in
    // the menu's own event handling.
    connect(Config1, &QAction::triggered, this, &TMIRLA::Config1Click, Qt::QueuedConnection);
    connect(NewMail, &QAction::triggered, this, &TMIRLA::NewMailClick);
    connect(Aide, &QAction::triggered, this, &TMIRLA::AideClick);
    connect(Cacher, &QAction::triggered, this, &TMIRLA::CacherClick);
}

void TMIRLA::FormCreate()
{
    setAcceptDrops(true);
    CreateComponents();
    Notify = std::make_unique<WatcherNotify>(this);
    ConnectInput();
    resize(0, 0);
}

void TMIRLA::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!qoInitRan_) {
        qoInitRan_ = true;
        QoInit();
    }
}

bool TMIRLA::Init()
{
    OnTop->setChecked(false);
    const StartLoad load = session_->Load(
        [this](TAccountList& accounts, uint8_t& defaultAccount) { return RunAccountWizard(accounts, defaultAccount); });
    if (load.ended == StartLoad::Ended::MissingSkin)
        Fatal(kMissingSkinMessage);
    if (!load)
        return false;  // the program ends, or the session ended in the wizard
    if (!load.saveError.empty())
        SaveFailed(load.saveError);
    Skin.setSkinPath(session_->Config().current_skin);
    bool loaded = LoadSkin();
    if (!Skin.FatalError().empty()) {
        Fatal(Skin.FatalError());
        return false;
    }
    if (!loaded) {
        Fatal(SkinLoader::kInvalidSkin);
        return false;
    }
    if (!ending_)
        ApplySettings(load.effects);
    return !ending_;
}

bool TMIRLA::QoInit()
{
    if (!Init())
        return false;
    initialised_ = true;
    KeepWindowState();
    if (session_->Config().autoconnect)
        session_->Cycle().ConnectLine();
    StatusLine& line = session_->State().Line;
    line.ScrollText = MainWindowTexts::Welcome;
    line.StatusText = line.ScrollText;
    // Without an account nothing will ever be checked: say how to add one
    // once the welcome has passed.
    if (session_->Lists().AccountList.Count() == 0)
        line.StatusText = MainWindowTexts::NoAccountYet;
    // Once, after the welcome: the passwords stay in the file for want of
    // a keyring.
    else if (session_->Passwords().HintDue(session_->Lists().AccountList))
        line.PendingNotice = MainWindowTexts::NoKeyring;
    StartTimers();
    update();
    if (checkNewAccount_) {
        checkNewAccount_ = false;
        // Once the window has painted, so the check's texts show on it.
        QTimer::singleShot(0, this, [this] {
            if (!ending_)
                session_->Cycle().CheckNewAccount();
        });
    }
    return true;
}

void TMIRLA::Fatal(const std::string& message)
{
    if (ending_)
        return;
    ShowMessage(message);
    End(1);
}

void TMIRLA::End(int code)
{
    ending_ = true;
    for (QTimer* t : {Timer, Scroll, TimeMemo, POPUPK})
        t->stop();
    hide();
    EndProgram(code);
}

// ---------------------------------------------------------------- timers

void TMIRLA::StopTimers() { session_->Cycle().StopTimers(); }

void TMIRLA::StartTimers() { session_->Cycle().StartTimers(); }

QTimer* TMIRLA::TimerOf(WatcherTimer timer) const
{
    switch (timer) {
    case WatcherTimer::Scroll: return Scroll;
    case WatcherTimer::TimeMemo: return TimeMemo;
    case WatcherTimer::PopupKiller: return POPUPK;
    case WatcherTimer::Check: break;
    }
    return Timer;
}

void TMIRLA::SetTimer(WatcherTimer timer, bool running)
{
    if (running)
        TimerOf(timer)->start();
    else
        TimerOf(timer)->stop();
}

void TMIRLA::SetTimerInterval(WatcherTimer timer, int milliseconds) { TimerOf(timer)->setInterval(milliseconds); }

void TMIRLA::ApplySettings(const SettingsEffects& fx)
{
    if (fx.ScrollIntervalMs)
        Scroll->setInterval(*fx.ScrollIntervalMs);
    if (fx.StopScroll)
        Scroll->stop();
    Timer->setInterval(fx.CheckIntervalMs);
    SetTimer(WatcherTimer::TimeMemo, fx.TimeMemoRuns);
    SetTimer(WatcherTimer::PopupKiller, fx.PopupKillerRuns);
    if (!fx.PopupKillerRuns) {
        // Its connection to the display would queue every window's changes
        // unread until the killer comes back.
        popupKiller_.reset();
        desktopWindows_.reset();
    }
    for (const SettingsEffects::HotKey& key : fx.HotKeys)
        Notify->RegisterHotKey(key.id, key.text);
    if (fx.RefreshTray)
        AfficheTray(true);
    OnTop->setChecked(fx.OnTop);
    ApplyOnTop(fx.OnTop);
}

// ---------------------------------------------------------------- CheckCycleHost

bool TMIRLA::IsWindowVisible() const { return isVisible(); }

void TMIRLA::ShowWindow() { show(); }

void TMIRLA::EnableButtons(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{Connect, Disconnect, RefreshBtn, MAIL, FLAG})
        w->setEnabled(enabled);
}

void TMIRLA::PlaySound(const std::string& file) { Notify->PlaySound(file); }

void TMIRLA::NotifyNewMail(const std::string& summary, const std::string& body)
{
    Notify->NotifyNewMail(summary, body);
}


void TMIRLA::CountWebMail(const TPOPAcc& account, std::function<void(int)> done)
{
    session_->Web().CheckWebMail(account, std::move(done));
}

bool TMIRLA::WebMailLogin()
{
    return session_->Web().FLAGDblClick(session_->State(), session_->Lists().AccountList, *this,
                                      [this](const std::string& address) {
                                          // The address holds the password: the failure
                                          // does not quote it.
                                          loginPages_->Open(address, [this] {
                                              StatusNotice(MainWindowTexts::CannotOpen("the login page"));
                                          });
                                      });
}

void TMIRLA::ApplyOnTop(bool on)
{
    // Through the native window when it exists: changing a shown widget's
    // flags would re-create and hide it.
    if (QWindow* w = windowHandle())
        w->setFlag(Qt::WindowStaysOnTopHint, on);
    else
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void TMIRLA::AfficheTray(bool)
{
    session_->State().Display.TrayTip = CheckTexts::TrayTitle;
    Notify->AfficheTray(session_->Config().icon_tray, session_->Cycle().IdleTrayPicture());
}

void TMIRLA::SaveFailed(const std::string& message)
{
    std::fprintf(stderr, "mirla: %s\n", message.c_str());
    StatusNotice("-Err : " + message);
}

// ---------------------------------------------------------------- commands

void TMIRLA::Exit1Click()
{
    Shutdown();
    close();
}

void TMIRLA::OnTopClick()
{
    // QAction already flipped the mark.
    ApplyOnTop(OnTop->isChecked());
    KeepWindowState();
}

void TMIRLA::Config1Click() { OpenOptions(); }

void TMIRLA::AideClick()
{
    // The guide ships with the other defaults; the desktop's browser shows it.
    const std::string path = DefaultsDir() + "/guide/index.html";
    const std::string url =
        QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
    opener_->OpenUrl(url, [this, path] {
        StatusNotice(MainWindowTexts::HelpNotOpened);
        ShowMessage(MainWindowTexts::WhereHelpIs(path));
    });
}

void TMIRLA::MAILClick()
{
    MailClientCommand(session_->State(), session_->Config(), session_->Lists().AccountList, *this).MAILClick();
}

void TMIRLA::StartProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    opener_->StartProgram(program, arguments, [this, program] { MailProgramFailed(program); });
}

void TMIRLA::StartMailProgram()
{
    opener_->StartMailProgram([this](const std::string& program) { MailProgramFailed(program); });
}

void TMIRLA::MailProgramFailed(const std::string& program)
{
    // Nothing else happens when the program does not start: the status line
    // at least tells why.
    StatusNotice(program.empty() ? MainWindowTexts::NoMailProgram : MainWindowTexts::CannotStart(program));
}

void TMIRLA::HideWindow() { hide(); }

void TMIRLA::HandOver(const std::string& argument)
{
    if (argument.empty())
        return;
    OpenComposer(ComposeMode::Attach({argument}));
}

void TMIRLA::CheckAccount(bool advance) { session_->Cycle().CheckAccount(advance, session_->Config().checkall); }

void TMIRLA::TimerTimer() { session_->Cycle().TimerTimer(); }

// ---------------------------------------------------------------- shutdown

void TMIRLA::Shutdown()
{
    if (shutdownDone_ || ending_)
        return;
    shutdownDone_ = true;
    if (!initialised_)
        return;  // nothing was read, so nothing may be written back
    for (QTimer* t : {Timer, Scroll, TimeMemo, POPUPK})
        t->stop();
    // Mail work still under way (a check, a web-mail page, the viewer's
    // session) is called off now, whatever server it waits for; the login
    // pages hold passwords and go too.
    session_->GetNews().Abort();
    session_->Mail().CancelAll();
    session_->Cycle().StopWatches();
    loginPages_->RemovePages();

    KeepWindowState();

    SharedLists& lists = session_->Lists();
    lists.AccountList.Clear();
    lists.RemindList.Clear();
    lists.FilterList.Clear();
    lists.KillerList.Clear();

    std::string error;
    if (!session_->Save(&error))
        std::fprintf(stderr, "mirla: %s\n", error.c_str());
    // After the save, so the stored icon_tray keeps the user's choice.
    session_->DropTrayIcon();
    Notify->RemoveTray();
}

void TMIRLA::KeepWindowState()
{
    // Before the first skin is loaded the window has no place of its own.
    if (!initialised_)
        return;
    session_->KeepWindowPlace({x(), y(), OnTop->isChecked(), Skin.SkinPath(), Skin.viewerLayout().memo_posx,
                               Skin.viewerLayout().memo_posy});
}

void TMIRLA::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    KeepWindowState();
}

void TMIRLA::EndSession()
{
    endRequested_ = true;
    if (QApplication::activeModalWidget()) {
        // A modal window (the first start's wizard, a dialog, the viewer, a
        // message box) runs an event loop of its own, which a quit does not
        // end. exit() ends every loop; the shutdown then runs as the main
        // loop returns (aboutToQuit, or main when it had not run yet), not
        // under a window still working on the lists.
        QCoreApplication::exit(0);
        return;
    }
    Shutdown();
    close();
}

void TMIRLA::closeEvent(QCloseEvent* event)
{
    Shutdown();
    event->accept();
    QCoreApplication::quit();
}
