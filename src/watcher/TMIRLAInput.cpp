#include "watcher/TMIRLA.h"

#include "controls/TImgBtn.h"
#include "controls/TPopupMenu.h"
#include "platform/DesktopNotifier.h"
#include "platform/GlobalHotkeys.h"
#include "platform/LocalIP.h"
#include "platform/TrayIcon.h"
#include "platform/UserText.h"
#include "skin/WindowDrag.h"
#include "watcher/MainWindowTexts.h"
#include "watcher/TImage.h"
#include "watcher/WatcherNotify.h"
#include "watcher/core/CheckTexts.h"
#include "watcher/core/ReadMailCommand.h"
#include "watcher/core/WatcherSession.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QTimer>

// The main window's input: dragging, the menus, the server buttons and
// pictures, the tray icon's clicks and the global hotkeys. Each handler
// forwards to the session's check cycle or changes what the window shows.

namespace {

bool PlainPress(QMouseEvent* e, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    return e->button() == button && e->buttons() == button && e->modifiers() == mods;
}

} // namespace

void TMIRLA::ConnectInput()
{
    connect(&Notify->Tray(), &TrayIcon::LeftButtonDown, this, &TMIRLA::TrayLeftButtonDown);
    connect(&Notify->Tray(), &TrayIcon::RightButtonDown, this, &TMIRLA::TrayRightButtonDown);
    connect(&Notify->Hotkeys(), &GlobalHotkeys::Activated, this, &TMIRLA::HotKeyPressed);
    connect(&Notify->Notifier(), &DesktopNotifier::ActionInvoked, this, &TMIRLA::ReadAnnouncedMail);

    connect(Connect, &TImgBtn::clicked, this, &TMIRLA::ConnectClick);
    connect(Disconnect, &TImgBtn::clicked, this, [this] { session_->Cycle().DisconnectClick(); });
    connect(RefreshBtn, &TImgBtn::mouseDown, this, &TMIRLA::RefreshBtnMouseDown);
    // Its right press opens the account menu, not the window's main menu.
    RefreshBtn->setContextMenuPolicy(Qt::PreventContextMenu);
    connect(FLAG, &TImage::mouseDown, this, &TMIRLA::FLAGMouseDown);
    connect(FLAG, &TImage::doubleClicked, this, &TMIRLA::FLAGDblClick);
    connect(MAIL, &TImgBtn::clicked, this, &TMIRLA::MAILClick);
    connect(STATBMP, &TImage::mouseDown, this, &TMIRLA::STATBMPMouseDown);

    accountMenu_ = new TPopupMenu(this);
    accountMenu_->setObjectName("AccountMenu");
    connect(accountMenu_, &QMenu::triggered, this,
            [this](QAction* a) { session_->Cycle().MnuClick(a->data().toInt()); });
    // The menu takes the pointer away without the button seeing it leave.
    connect(accountMenu_, &QMenu::aboutToHide, RefreshBtn, &TImgBtn::SyncHover);
}

// ---------------------------------------------------------------- window

void TMIRLA::mousePressEvent(QMouseEvent* event)
{
    dragging_ = PlainPress(event, Qt::LeftButton);
    if (dragging_)
        dragOrigin_ = event->globalPosition().toPoint();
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
    move(WindowDrag::Step(geometry(), dragOrigin_, p, ScreenSize(), session_->Config().autostick));
    dragOrigin_ = p;
}

void TMIRLA::contextMenuEvent(QContextMenuEvent* event)
{
    PopMnu->popup(event->globalPos());
}

void TMIRLA::ToggleWindow()
{
    WatcherState& state = session_->State();
    if (isVisible()) {
        hide();
        state.UserVisible = false;
        Scroll->stop();
    } else {
        show();
        state.UserVisible = true;
        if (!session_->Config().disablescroll)
            Scroll->start();
    }
}

void TMIRLA::CacherClick()
{
    hide();
    Scroll->stop();
}

// ---------------------------------------------------------------- tray and hotkeys

void TMIRLA::TrayLeftButtonDown()
{
    if (session_->State().Busy)
        return;
    ToggleWindow();
}

void TMIRLA::TrayRightButtonDown(QPoint pos)
{
    if (session_->State().Busy)
        return;
    raise();
    activateWindow();
    PopMnu->popup(pos);
}

void TMIRLA::HotKeyPressed(int id)
{
    if (id == 0) {
        Settings next = session_->Config();
        next.pkiller = !next.pkiller;
        session_->ChangeSettings(next);
    } else if (id == 1) {
        // Unlike the tray click, the hotkey works during a check too.
        ToggleWindow();
    }
}

// ---------------------------------------------------------------- buttons and pictures

void TMIRLA::ConnectClick()
{
    EnableButtons(false);
    session_->Cycle().ConnectLine();
    EnableButtons(true);
}

void TMIRLA::RefreshBtnMouseDown(QMouseEvent* event)
{
    if (PlainPress(event, Qt::LeftButton))
        session_->Cycle().RefreshBtnLeftPress();
    else if (PlainPress(event, Qt::RightButton))
        ShowAccountMenu(event->globalPosition().toPoint());
}

void TMIRLA::ShowAccountMenu(QPoint pos)
{
    accountMenu_->clear();
    for (const AccountMenuEntry& e : session_->Cycle().AccountMenu()) {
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

void TMIRLA::FLAGMouseDown(QMouseEvent* event)
{
    // A plain press brings the status back from a notice; a double click
    // reads mail (FLAGDblClick).
    if (!PlainPress(event, Qt::LeftButton))
        return;
    StatusLine& line = session_->State().Line;
    line.ScrollHold = true;
    line.ScrollPause = 0;
    PaintText(STATBMP, line.StatusText, 0);
}

void TMIRLA::FLAGDblClick(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ReadMailFromFlag();
}

void TMIRLA::ReadMailFromFlag()
{
    // The notification's button may come while server work has the flag
    // greyed or a modal window (options, composer) holds the input: then,
    // as a double click on the flag could not happen, nothing happens.
    if (!FLAG->isEnabled() || QApplication::activeModalWidget())
        return;
    if (!WebMailLogin())
        ReadMailCommand(*session_, *this).FLAGDblClick();
}

void TMIRLA::ReadAnnouncedMail()
{
    if (!FLAG->isEnabled() || QApplication::activeModalWidget())
        return;
    ReadMailCommand read(*session_, *this);
    if (!read.ReadAnnounced() && !WebMailLogin())
        read.FLAGDblClick();
}

void TMIRLA::STATBMPMouseDown(QMouseEvent* event)
{
    if (!PlainPress(event, Qt::LeftButton, Qt::ControlModifier))
        return;
    StatusLine& line = session_->State().Line;
    line.ScrollHold = true;
    line.ScrollPause = 20;
    // StatusText keeps its value: after the pause the scroller starts a
    // pass of it from its beginning. Resuming the pass this press broke
    // into would show that text's tail, or nothing once it had left.
    PaintText(STATBMP, CheckTexts::InfoText(GetLocalIP().address, session_->State().KilledCount), 0);
    line.RestartScroll = true;
}
