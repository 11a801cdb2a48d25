#include "watcher/WatcherNotify.h"

#include "controls/TImgBtn.h"
#include "controls/TPopupMenu.h"
#include "platform/GlobalHotkeys.h"
#include "platform/LocalIP.h"
#include "platform/SoundPlayer.h"
#include "platform/TrayIcon.h"
#include "platform/UserText.h"
#include "watcher/core/CheckTexts.h"
#include "watcher/TImage.h"
#include "watcher/TMIRLA.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTimer>

namespace {

TrayIconKind KindOf(TrayPicture p)
{
    switch (p) {
    case TrayPicture::QoDis: return TrayIconKind::QoDis;
    case TrayPicture::QoGotMail: return TrayIconKind::QoGotMail;
    case TrayPicture::QoCon: break;
    }
    return TrayIconKind::QoCon;
}

bool PlainPress(QMouseEvent* e, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    return e->button() == button && e->buttons() == button && e->modifiers() == mods;
}

} // namespace

WatcherNotify::WatcherNotify(TMIRLA& window)
    : QObject(&window),
      Cycle(window, window.Config, window.Lists.AccountList, POP, *this),
      w_(window),
      tray_(CreateTrayIcon(this)),
      hotkeys_(CreateGlobalHotkeys(this)),
      sound_(CreateSoundPlayer())
{
    POP.StrErrorInFormatOfMsg = "Error";
    POP.RetrieveProgressStep = 10;
    POP.PumpEvents = [] { QCoreApplication::processEvents(); };
    POP.OnError = [this](MailConnection&, int error, const std::string& msg) { Cycle.POPError(error, msg); };

    connect(tray_.get(), &TrayIcon::LeftButtonDown, this, &WatcherNotify::TrayLeftButtonDown);
    connect(tray_.get(), &TrayIcon::RightButtonDown, this, &WatcherNotify::TrayRightButtonDown);
    connect(hotkeys_.get(), &GlobalHotkeys::Activated, this, &WatcherNotify::HotKeyPressed);

    connect(w_.Connect, &TImgBtn::clicked, &w_, &TMIRLA::ConnectClick);
    connect(w_.Disconnect, &TImgBtn::clicked, this, [this] { Cycle.DisconnectClick(); });
    connect(w_.RefreshBtn, &TImgBtn::mouseDown, this, &WatcherNotify::RefreshBtnMouseDown);
    // Its right press opens the account menu, not the window's main menu.
    w_.RefreshBtn->setContextMenuPolicy(Qt::PreventContextMenu);
    connect(w_.FLAG, &TImage::mouseDown, this, &WatcherNotify::FLAGMouseDown);
    connect(w_.STATBMP, &TImage::mouseDown, this, &WatcherNotify::STATBMPMouseDown);
    connect(w_.Cacher, &QAction::triggered, &w_, &TMIRLA::CacherClick);

    accountMenu_ = new TPopupMenu(&w_);
    accountMenu_->setObjectName("AccountMenu");
    connect(accountMenu_, &QMenu::triggered, this, [this](QAction* a) { Cycle.MnuClick(a->data().toInt()); });
}

WatcherNotify::~WatcherNotify()
{
    UnregisterHotKeys();
}

// ---------------------------------------------------------------- tray

void WatcherNotify::AfficheTray(bool)
{
    if (!w_.Config.icon_tray) {
        RemoveTray();
        return;
    }
    tray_->SetTip(CheckTexts::TrayTitle);
    tray_->SetIcon(KindOf(Cycle.IdleTrayPicture()));
    tray_->SetVisible(true);
}

void WatcherNotify::RemoveTray()
{
    tray_->SetVisible(false);
}

void WatcherNotify::ToggleWindow()
{
    if (w_.isVisible()) {
        w_.hide();
        w_.UserVisible = false;
        w_.Scroll->stop();
    } else {
        w_.show();
        w_.UserVisible = true;
        if (!w_.Config.disablescroll)
            w_.Scroll->start();
    }
}

void WatcherNotify::TrayLeftButtonDown()
{
    if (w_.Busy)
        return;
    ToggleWindow();
}

void WatcherNotify::TrayRightButtonDown(QPoint pos)
{
    if (w_.Busy)
        return;
    w_.raise();
    w_.activateWindow();
    w_.PopMnu->popup(pos);
}

// ---------------------------------------------------------------- hotkeys

void WatcherNotify::RegisterHotKey(int id, const std::string& text)
{
    if (!text.empty())
        hotkeys_->RegisterTextHotKey(id, text);
}

void WatcherNotify::UnregisterHotKeys()
{
    hotkeys_->UnregisterHotKey(0);
    hotkeys_->UnregisterHotKey(1);
}

void WatcherNotify::HotKeyPressed(int id)
{
    if (id == 0) {
        w_.Config.pkiller = !w_.Config.pkiller;
        if (w_.Config.pkiller)
            w_.POPUPK->start();
        else
            w_.POPUPK->stop();
        AfficheTray(true);
    } else if (id == 1) {
        // Unlike the tray click, the hotkey works during a check too.
        ToggleWindow();
    }
}

// ---------------------------------------------------------------- sound

void WatcherNotify::PlayNewMailSound()
{
    if (!w_.Config.wavsnd.empty())
        sound_->Play(w_.Config.wavsnd);
}

// ---------------------------------------------------------------- window events

void WatcherNotify::RefreshBtnMouseDown(QMouseEvent* event)
{
    if (PlainPress(event, Qt::LeftButton))
        Cycle.RefreshBtnLeftPress();
    else if (PlainPress(event, Qt::RightButton))
        ShowAccountMenu(event->globalPosition().toPoint());
}

void WatcherNotify::ShowAccountMenu(QPoint pos)
{
    accountMenu_->clear();
    for (const AccountMenuEntry& e : Cycle.AccountMenu()) {
        if (e.separator) {
            accountMenu_->addSeparator()->setData(e.tag);
            continue;
        }
        QAction* a = accountMenu_->addAction(DecodeUserText(e.caption));
        a->setData(e.tag);
        a->setCheckable(e.checked);
        a->setChecked(e.checked);
        if (e.isDefault)
            accountMenu_->setDefaultAction(a);
    }
    SetupMenuDrawing(accountMenu_);
    accountMenu_->popup(pos);
}

void WatcherNotify::FLAGMouseDown(QMouseEvent* event)
{
    // A plain press brings the status back from a notice; reading mail (a
    // double click) comes with the viewer.
    if (!PlainPress(event, Qt::LeftButton))
        return;
    w_.Line.ScrollHold = true;
    w_.Line.ScrollPause = 0;
    w_.PaintText(w_.STATBMP, w_.Line.StatusText, 0);
}

void WatcherNotify::STATBMPMouseDown(QMouseEvent* event)
{
    if (!PlainPress(event, Qt::LeftButton, Qt::ControlModifier))
        return;
    w_.Line.ScrollHold = true;
    w_.Line.ScrollPause = 20;
    // StatusText keeps its value: the scroller returns to it afterwards.
    w_.PaintText(w_.STATBMP, CheckTexts::InfoText(GetLocalIP().address, w_.KilledCount), 0);
}

// ---------------------------------------------------------------- CheckCycleHost

void WatcherNotify::PaintStatus(const std::string& text) { w_.PaintText(w_.STATBMP, text, 0); }

void WatcherNotify::PaintCount(const std::string& text) { w_.PaintText(w_.NBMSGBMP, text, 0); }

void WatcherNotify::ShowFlag(bool mail) { w_.ShowFlag(mail); }

void WatcherNotify::RefreshDisplay() { w_.RefreshDisplay(); }

void WatcherNotify::SetTrayIcon(TrayPicture picture) { tray_->SetIcon(KindOf(picture)); }

void WatcherNotify::SetTrayTip(const std::string& text) { tray_->SetTip(text); }

bool WatcherNotify::IsWindowVisible() const { return w_.isVisible(); }

void WatcherNotify::ShowWindow() { w_.show(); }

void WatcherNotify::StopTimers() { w_.StopTimers(); }

void WatcherNotify::StartTimers() { w_.StartTimers(); }

void WatcherNotify::EnableScrollTimer(bool on)
{
    if (on)
        w_.Scroll->start();
    else
        w_.Scroll->stop();
}

void WatcherNotify::EnableCheckTimer(bool on)
{
    if (on)
        w_.Timer->start();
    else
        w_.Timer->stop();
}

void WatcherNotify::SetCheckInterval(int milliseconds) { w_.Timer->setInterval(milliseconds); }

void WatcherNotify::ResetScrollTicks() { w_.Line.ScrollTicks = 0; }

void WatcherNotify::DisableButtons() { w_.DisableButtons(); }

void WatcherNotify::EnableButtons() { w_.EnableButtons(); }

void WatcherNotify::PlaySound(const std::string& file) { sound_->Play(file); }

void WatcherNotify::PumpEvents() { QCoreApplication::processEvents(); }

int WatcherNotify::WebMailCount(TPOPAcc&)
{
    // Web-mail accounts are not checked yet: they count as a failed check.
    return -1;
}

// ---------------------------------------------------------------- TMIRLA's check and notification handlers

TOrnPOP& TMIRLA::POP() { return Notify->POP; }

void TMIRLA::CheckAccount(bool advance) { Notify->Cycle.CheckAccount(advance); }

void TMIRLA::ConnectLine() { Notify->Cycle.ConnectLine(); }

void TMIRLA::TimerTimer() { Notify->Cycle.TimerTimer(); }

void TMIRLA::AfficheTray(bool modify) { Notify->AfficheTray(modify); }

void TMIRLA::ConnectClick()
{
    DisableButtons();
    ConnectLine();
    EnableButtons();
}

void TMIRLA::CacherClick()
{
    hide();
    Scroll->stop();
}

void TMIRLA::ShowFlag(bool mail)
{
    const SkinData& d = Skin.data();
    bool ok = true;
    ShowPicture(FLAG, mail ? d.GotMailFile : d.NoMailFile, ok);
    if (!ok)
        Fatal("-Err :  Invalid SKIN.INI, check the bitmaps.[youhavemail]");
}
