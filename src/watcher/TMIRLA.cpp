#include "watcher/TMIRLA.h"

#include "config/ConfigFiles.h"
#include "controls/ImageFileCache.h"
#include "controls/TImgBtn.h"
#include "controls/TPopupMenu.h"
#include "platform/TrayIcon.h"
#include "platform/UserText.h"
#include "skin/SkinArchive.h"
#include "skin/WindowDrag.h"
#include "text/AsciiText.h"
#include "watcher/TImage.h"
#include "watcher/WatcherNotify.h"
#include "watcher/WindowPictures.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

QString Text(const std::string& bytes)
{
    return DecodeUserText(bytes);
}

// The raw folder name a skin entry stands for (captions are for showing).
constexpr const char* kSkinNameProperty = "mirlaSkinName";

} // namespace

TMIRLA::TMIRLA(const std::string& configDir, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool), configDir_(configDir)
{
    // The texts keep the carriage returns they are stored with; a Qt label
    // breaks lines at "\n".
    ShowMessage = [this](const std::string& message) {
        std::string shown = message;
        std::replace(shown.begin(), shown.end(), '\r', '\n');
        QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), Text(shown),
                        QMessageBox::Ok, isVisible() ? this : nullptr);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
    };
    // Queued: the start may fail before the event loop runs.
    EndProgram = [](int code) { QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); }); };
    OpenUrl = [](const std::string& url) { QDesktopServices::openUrl(QUrl(Text(url))); };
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
    NBMSGBMP->setToolTip(QString::fromUtf8("郵件數量"));
    FLAG = new TImage(this);
    FLAG->setObjectName("FLAG");
    FLAG->setAutoSize(true);

    for (auto [icon, kind] : {std::pair{&QoDis, TrayIconKind::QoDis}, std::pair{&QoCon, TrayIconKind::QoCon},
                              std::pair{&QoGotMail, TrayIconKind::QoGotMail}})
        *icon = QIcon(QPixmap::fromImage(DrawTrayIcon(kind, 16)));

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
            Line.PendingNotice = hint;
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

    // The options dialog, the composer and the help file come with their
    // own parts; until then their entries show but cannot be chosen. Hiding
    // to the tray is allowed or not each time the menu opens (PopMnuPopup).
    for (QAction* later : {Config1, NewMail, Cacher, Aide})
        later->setEnabled(false);

    connect(PopMnu, &QMenu::aboutToShow, this, &TMIRLA::PopMnuPopup);
    connect(Otherskin, &QAction::triggered, this, &TMIRLA::OtherSkinClick);
    connect(OnTop, &QAction::triggered, this, &TMIRLA::OnTopClick);
    connect(Exit1, &QAction::triggered, this, &TMIRLA::Exit1Click);
    connect(Config1, &QAction::triggered, this, &TMIRLA::Config1Click);
    connect(NewMail, &QAction::triggered, this, &TMIRLA::NewMailClick);
}

void TMIRLA::FormCreate()
{
    DefaultAccount() = 0;
    KilledCount = 0;
    PrevTotal = 0;
    setAcceptDrops(true);
    CreateComponents();
    Notify = std::make_unique<WatcherNotify>(*this);
    HasActiveAccount = false;
    Busy = false;
    CurAccount = 999;
    WindowList.clear();
    resize(0, 0);
    FirstPaint = true;
    NbMsg = 0;
    Line.ScrollTicks = 0;
    Line.ScrollOffset = 0;
    Lists.AccountList.Clear();
    Lists.FilterList.Clear();
    Lists.KillerList.Clear();
    Lists.RemindList.Clear();
    Line.StatusText = "Disconnected";
    Line.ScrollHold = true;
    Line.ScrollPause = 0;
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
    if (!LitConfig(configDir_, Config, Lists, *this))
        return false;  // FatalStartError already ended the program
    Skin.setSkinPath(Config.current_skin);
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
        AfficheTray(false);
    return !ending_;
}

bool TMIRLA::QoInit()
{
    if (!Init())
        return false;
    initialised_ = true;
    if (Config.autoconnect)
        ConnectLine();
    Line.ScrollText = kWelcome;
    Line.StatusText = Line.ScrollText;
    StartTimers();
    update();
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
    Timer->stop();
    Scroll->stop();
    TimeMemo->stop();
    POPUPK->stop();
    hide();
    EndProgram(code);
}

// ---------------------------------------------------------------- timers

void TMIRLA::StopTimers()
{
    Scroll->stop();
    Timer->stop();
}

void TMIRLA::StartTimers()
{
    if ((isVisible() || FirstPaint) && !Config.disablescroll)
        Scroll->start();
    else
        Scroll->stop();
    if (Config.autocheck && NetOnline)
        Timer->start();
    else
        Timer->stop();
}

void TMIRLA::DisableButtons()
{
    for (QWidget* w : std::initializer_list<QWidget*>{Connect, Disconnect, RefreshBtn, MAIL, FLAG})
        w->setEnabled(false);
}

void TMIRLA::EnableButtons()
{
    for (QWidget* w : std::initializer_list<QWidget*>{Connect, Disconnect, RefreshBtn, MAIL, FLAG})
        w->setEnabled(true);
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

// ---------------------------------------------------------------- ConfigHost

void TMIRLA::ResetScrollPause()
{
    Line.ScrollPause = 0;
}

void TMIRLA::SetOnTopChecked(bool checked)
{
    OnTop->setChecked(checked);
}

void TMIRLA::FatalStartError(const std::string& message)
{
    Fatal(message);
}

void TMIRLA::RunAccountWizard(TAccountList&, uint8_t&)
{
    // The new-account wizard is not part of this window yet: the start goes
    // on with no account, and LitConfig writes an empty Accounts.ini.
}

void TMIRLA::SetScrollInterval(int milliseconds)
{
    Scroll->setInterval(milliseconds);
}

void TMIRLA::ArmTimeMemo()
{
    TimeMemo->start();
}

void TMIRLA::ArmPopupKiller()
{
    POPUPK->start();
}

void TMIRLA::RegisterHotKey(int id, const std::string& text)
{
    (id == 0 ? HotKey : QoHK) = text;
    Notify->RegisterHotKey(id, text);
}

void TMIRLA::SaveFailed(const std::string& message)
{
    std::fprintf(stderr, "mirla: %s\n", message.c_str());
    StatusNotice("-Err : " + message);
}

// ---------------------------------------------------------------- skin

QSize TMIRLA::ScreenSize() const
{
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

bool TMIRLA::LoadSkin()
{
    Skin.setSettingsFile(ConfigFilePath(configDir_, kMirlaIni));
    Skin.setScreenSize(ScreenSize());
    Skin.clearFatalError();
    const bool ok = Skin.LoadSkin();
    // What was read before a bad value stays applied; the window itself is
    // placed and shaped only by a load that ran to its end.
    ApplySkinData(ok);
    if (!ok)
        return false;
    // A missing picture ends the start (or undoes a switch) in the caller,
    // which shows the loader's box; drawing with the gap would fail first.
    if (!Skin.FatalError().empty())
        return true;
    CheckAccount(false);
    RefreshDisplay();
    update();
    return true;
}

void TMIRLA::ApplySkinData(bool placeWindow)
{
    const SkinData& d = Skin.data();
    struct Btn {
        TImgBtn* button;
        const SkinButton& skin;
    };
    for (const Btn& b : {Btn{Connect, d.Connect}, Btn{Disconnect, d.Disconnect}, Btn{RefreshBtn, d.RefreshBtn},
                         Btn{MAIL, d.MAIL}}) {
        b.button->setPicOff(b.skin.PicOff);
        b.button->setPicOn(b.skin.PicOn);
        b.button->move(b.skin.position.x, b.skin.position.y);
        b.button->syncSize();
    }
    Online->move(d.OnlinePos.x, d.OnlinePos.y);
    FLAG->move(d.FlagPos.x, d.FlagPos.y);
    if (d.FlagReady) {
        bool ok = true;
        ShowPicture(FLAG, d.NoMailFile, ok);
    }
    NBMSGBMP->move(d.NbMsgPos.x, d.NbMsgPos.y);
    STATBMP->move(d.StatPos.x, d.StatPos.y);
    if (!placeWindow)
        return;
    move(d.MainPos);
    if (!d.MainBitmap.isNull())
        setFixedSize(d.MainBitmap.size());
    if (!d.MainRegion)
        clearMask();
    else if (d.MainRegion->isEmpty())
        // Qt takes an empty mask for "no mask"; a region wholly outside the
        // window shows nothing, which is what an all-magenta picture means.
        setMask(QRegion(-2, -2, 1, 1));
    else
        setMask(*d.MainRegion);
}

void TMIRLA::ShowPicture(TImage* image, const std::string& file, bool& ok)
{
    QImage picture = ImageFileCache::load(file, ImageFileCache::Kind::ByExtension);
    if (picture.isNull()) {
        ok = false;
        return;
    }
    image->setImage(KeyColourToAlpha(picture));
}

void TMIRLA::PaintText(TImage* image, const std::string& text, int offset)
{
    const bool status = image == STATBMP;
    const SkinData& d = Skin.data();
    if (status && statusHint_ != Line.StatusText) {
        statusHint_ = Line.StatusText;
        STATBMP->setToolTip(Text(statusHint_));
    }
    PaintTextContext ctx;
    ctx.MaxChar = d.MaxChar;
    ctx.MainBitmap = &d.MainBitmap;
    ctx.imagePos = STATBMP->pos();
    PaintTextResult r = status ? Painter.PaintText(PaintTarget::STATBMP, text, d.StatusCell.x, d.StatusCell.y,
                                                   d.StatusFontFile, offset, ctx)
                               : Painter.PaintText(PaintTarget::NBMSGBMP, text, d.DigitCell.x, d.DigitCell.y,
                                                   d.DigitFontFile, offset, ctx);
    if (image->size() != r.image.size())
        image->resize(r.image.size());
    // The counter is see-through where its picture is magenta; the status
    // line is opaque over its copy of the background.
    image->setImage(status ? r.image : KeyColourToAlpha(r.image));
    Line.RestartScroll = r.RestartScroll;
}

void TMIRLA::ShowMailStatus()
{
    std::string name;
    if (CurAccount >= 0 && CurAccount < Lists.AccountList.Count())
        name = Lists.AccountList.NameAt(CurAccount);
    Line.StatusText = name + " " + std::to_string(NbMsg) + (NbMsg == 1 ? " 封信   " : " 封信    ");
    PaintText(STATBMP, Line.StatusText, 0);
}

void TMIRLA::RefreshDisplay()
{
    const SkinData& d = Skin.data();
    bool ok = true;
    ShowPicture(FLAG, NbMsg < 1 ? d.NoMailFile : d.GotMailFile, ok);
    if (!ok) {
        Fatal("-Err :  Invalid SKIN.INI, check the bitmaps.[youhavemail]");
        return;
    }
    // Both states show the idle tray icon (the killer's state decides which).
    Notify->SetTrayIcon(Notify->Cycle.IdleTrayPicture());
    if (NetOnline) {
        PaintText(STATBMP, Line.StatusText, 0);
        PaintText(NBMSGBMP, std::to_string(NbMsg), 0);
        ShowPicture(Online, d.OnlineFile, ok);
        if (!ok)
            Fatal("-Err :  Invalid SKIN.INI, check the bitmaps.[Online]");
        return;
    }
    Line.StatusText = "Disconnected";
    PaintText(STATBMP, Line.StatusText, 0);
    PaintText(NBMSGBMP, "0", 0);
    ShowPicture(Online, d.OfflineFile, ok);
    ShowPicture(FLAG, d.NoMailFile, ok);
    if (!ok && !ending_)
        End(1);
}

void TMIRLA::ShowErr()
{
    PaintText(STATBMP, Line.PendingNotice, 0);
    Line.PendingNotice.clear();
    Line.RestartScroll = true;
}

void TMIRLA::HideHint()
{
    PaintText(STATBMP, Line.StatusText, 0);
    Line.ScrollPause = 0;
}

void TMIRLA::StatusNotice(const std::string& text)
{
    // Shown now and scrolled for one pass, then the line returns to
    // StatusText.
    PaintText(STATBMP, text, 0);
    Line.PendingNotice = text;
    Line.RestartScroll = true;
}

void TMIRLA::DoScroll()
{
    if (auto step = StatusScroller::DoScroll(Line, Busy, Config.speed, Config.min_scroll))
        PaintText(STATBMP, step->text, step->offset);
}

void TMIRLA::paintEvent(QPaintEvent*)
{
    if (!initialised_)
        return;
    if (FirstPaint) {
        FirstPaint = false;
        if (Config.hidden) {
            Scroll->stop();
            QTimer::singleShot(0, this, [this] { hide(); });
            return;
        }
    }
    const QImage& bitmap = Skin.data().MainBitmap;
    if (!bitmap.isNull()) {
        QPainter p(this);
        p.drawImage(0, 0, bitmap);
    }
}

void TMIRLA::mousePressEvent(QMouseEvent* event)
{
    dragging_ = event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton &&
                event->modifiers() == Qt::NoModifier;
    if (dragging_)
        DragOrigin = event->globalPosition().toPoint();
}

void TMIRLA::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
}

void TMIRLA::mouseMoveEvent(QMouseEvent* event)
{
    // Moves that a picture or button passes on after taking the press are
    // not a drag of the window.
    if (!dragging_ || event->buttons() != Qt::LeftButton)
        return;
    const QPoint p = event->globalPosition().toPoint();
    move(WindowDrag::Step(geometry(), DragOrigin, p, ScreenSize(), Config.autostick));
    DragOrigin = p;
}

void TMIRLA::contextMenuEvent(QContextMenuEvent* event)
{
    PopMnu->popup(event->globalPos());
}

// ---------------------------------------------------------------- skins menu

std::string TMIRLA::SkinDir() const
{
    if (!Config.skin_dir.empty())
        return Config.skin_dir;
    return configDir_ + "/skins";
}

void TMIRLA::PopMnuPopup()
{
    // Hiding to the tray needs a tray icon to come back from.
    Cacher->setEnabled(isVisible() && Config.icon_tray);

    const QList<QAction*> entries = SkinMnu->actions();
    for (int i = 2; i < entries.size(); ++i) {
        SkinMnu->removeAction(entries[i]);
        entries[i]->deleteLater();
    }

    std::error_code ec;
    const fs::path root(SkinDir());
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code ec2;
        if (!it->is_directory(ec2) || !fs::is_regular_file(it->path() / "skin.ini", ec2))
            continue;
        const std::string name = it->path().filename().string();
        const std::string key = ascii::Lower(name);
        const QList<QAction*> now = SkinMnu->actions();
        QAction* before = nullptr;
        for (int i = 2; i < now.size(); ++i)
            if (!(ascii::Lower(now[i]->property(kSkinNameProperty).toByteArray().toStdString()) < key)) {
                before = now[i];
                break;
            }
        auto* entry = new QAction(Text(name), SkinMnu);
        entry->setProperty(kSkinNameProperty, QByteArray::fromStdString(name));
        connect(entry, &QAction::triggered, this, [this, entry] { SkinMenuClick(entry); });
        SkinMnu->insertAction(before, entry);
    }
    SetupMenuDrawing(PopMnu);
}

void TMIRLA::SkinMenuClick(QAction* entry)
{
    const std::string name = entry->property(kSkinNameProperty).toByteArray().toStdString();
    SkinSwitching = true;
    SwitchSkin(SkinDir() + "/" + name + "/");
    update();
    if (!isVisible())
        show();
    SkinSwitching = false;
}

void TMIRLA::SwitchSkin(const std::string& path)
{
    const std::string previous = Skin.SkinPath();
    Skin.setSkinPath(path);
    bool ok = LoadSkin();
    if (!ok || !Skin.FatalError().empty()) {
        // A chosen or dropped skin that is missing a picture goes back to
        // the previous skin like one with a bad value, rather than ending
        // the program over a user's choice.
        const std::string why = ok ? Skin.FatalError() : std::string(SkinLoader::kInvalidSkin);
        Skin.setSkinPath(previous);
        LoadSkin();
        ShowMessage(why);
    }
}

void TMIRLA::OtherSkinClick()
{
    OpenUrl(kSkinsPage);
}

void TMIRLA::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMIRLA::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    const std::string path = urls.first().toLocalFile().toStdString();
    // Unpacking and loading take a moment; let the drag source finish first.
    QTimer::singleShot(0, this, [this, path] { InstallDroppedSkin(path); });
}

void TMIRLA::InstallDroppedSkin(const std::string& path)
{
    SkinSwitching = true;
    const std::string ext = path.size() >= 4 ? ascii::Lower(path.substr(path.size() - 4)) : "";
    if (ext != ".zip") {
        SkinSwitching = false;
        return;
    }
    StopTimers();
    const std::string name = SkinNameFromArchive(path);
    const std::string target = SkinDir() + "/" + name + "/";
    SkinArchiveResult unpacked;
    if (name.empty())
        unpacked.error = "no skin name in the archive's file name";
    else
        unpacked = ExtractSkinArchive(path, target);
    if (!unpacked.ok) {
        StatusNotice("-Err : skin not installed: " + unpacked.error);
    } else {
        std::error_code ec;
        if (fs::is_regular_file(fs::path(target) / "skin.ini", ec))
            SwitchSkin(target);
    }
    update();
    StartTimers();
    SkinSwitching = false;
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
}

void TMIRLA::NewMailClick()
{
    // The composer opens AttachArg when it exists; until then the path waits.
}

void TMIRLA::Config1Click() {}

void TMIRLA::HandOver(const std::string& argument)
{
    if (argument.empty())
        return;
    AttachArg = argument;
    NewMailClick();
}

// CheckAccount, ConnectLine and TimerTimer: WatcherNotify.cpp.

void TMIRLA::TimeMemoTimer() {}

void TMIRLA::POPUPKTimer() {}

// ---------------------------------------------------------------- shutdown

void TMIRLA::Shutdown()
{
    if (shutdownDone_ || ending_)
        return;
    shutdownDone_ = true;
    if (!initialised_)
        return;  // nothing was read, so nothing may be written back
    Timer->stop();
    Scroll->stop();
    TimeMemo->stop();
    POPUPK->stop();
    try {
        POP().Quit();
    } catch (...) {
        // Ending the session may fail on a dead connection; the settings are
        // still written.
    }

    Config.posx = x();
    Config.posy = y();
    Config.ontop = OnTop->isChecked();
    Config.current_skin = Skin.SkinPath();
    Config.memo_posx = Skin.viewerLayout().memo_posx;
    Config.memo_posy = Skin.viewerLayout().memo_posy;

    Lists.AccountList.Clear();
    Lists.RemindList.Clear();
    Lists.FilterList.Clear();
    Lists.KillerList.Clear();

    std::string error;
    ++configWrites_;
    if (!SaveConfig(configDir_, Config, &error))
        std::fprintf(stderr, "mirla: %s\n", error.c_str());
    // After the save, so the stored icon_tray keeps the user's choice.
    Config.icon_tray = false;
    Notify->RemoveTray();
}

void TMIRLA::EndSession()
{
    Shutdown();
    close();
}

void TMIRLA::closeEvent(QCloseEvent* event)
{
    Shutdown();
    event->accept();
    QCoreApplication::quit();
}
