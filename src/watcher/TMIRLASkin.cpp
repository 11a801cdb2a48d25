#include "watcher/TMIRLA.h"

#include "config/ConfigFiles.h"
#include "controls/ImageFileCache.h"
#include "controls/TImgBtn.h"
#include "controls/TPopupMenu.h"
#include "platform/UserText.h"
#include "skin/SkinArchive.h"
#include "watcher/core/StatusScroller.h"
#include "text/AsciiText.h"
#include "watcher/MainWindowTexts.h"
#include "watcher/TImage.h"
#include "watcher/WatcherNotify.h"
#include "watcher/core/WatcherSession.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <filesystem>

// The skin side of the main window: loading a skin into the window,
// painting the status line, counter and pictures, the skins menu and
// dropped skin archives.

namespace fs = std::filesystem;

namespace {

// The raw folder name a skin entry stands for (captions are for showing).
constexpr const char* kSkinNameProperty = "mirlaSkinName";

} // namespace

QSize TMIRLA::ScreenSize() const
{
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

bool TMIRLA::LoadSkin()
{
    Skin.setSettingsFile(ConfigFilePath(session_->ConfigDir(), kMirlaIni));
    Skin.setScreenSize(ScreenSize());
    Skin.clearFatalError();
    // Mirla.ini holds the places as they were at the last save; once the
    // window shows, the places in use are its own and the viewer's.
    const bool switching = initialised_;
    const QPoint place = pos();
    const ViewerLayout viewer = Skin.viewerLayout();
    const bool ok = Skin.LoadSkin();
    if (switching) {
        Skin.data().MainPos = place;
        Skin.viewerLayout().memo_posx = viewer.memo_posx;
        Skin.viewerLayout().memo_posy = viewer.memo_posy;
    }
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
    if (status && statusHint_ != session_->State().Line.StatusText) {
        statusHint_ = session_->State().Line.StatusText;
        STATBMP->setToolTip(DecodeUserText(statusHint_));
    }
    PaintTextContext ctx;
    ctx.MaxChar = d.MaxChar;
    ctx.MainBitmap = &d.MainBitmap;
    ctx.imagePos = STATBMP->pos();
    ctx.StatusFallback = session_->Config().status_fallback;
    // Text the skin's font lacks is drawn by a system font at the screen's
    // own resolution; the counter is all pixel art and is scaled as it is.
    if (status)
        ctx.DevicePixelRatio = devicePixelRatioF();
    PaintTextResult r = status ? Painter.PaintText(PaintTarget::STATBMP, text, d.StatusCell.x, d.StatusCell.y,
                                                   d.StatusFontFile, offset, ctx)
                               : Painter.PaintText(PaintTarget::NBMSGBMP, text, d.DigitCell.x, d.DigitCell.y,
                                                   d.DigitFontFile, offset, ctx);
    const QSize size = r.image.deviceIndependentSize().toSize();
    if (image->size() != size)
        image->resize(size);
    // The counter is see-through where its picture is magenta; the status
    // line is opaque over its copy of the background.
    image->setImage(status ? r.image : KeyColourToAlpha(r.image));
    session_->State().Line.RestartScroll = r.RestartScroll;
}

void TMIRLA::RefreshDisplay() { session_->Cycle().RefreshDisplay(); }

void TMIRLA::PaintStatus(const std::string& text) { PaintText(STATBMP, text, 0); }

void TMIRLA::Render(const DisplayState& display)
{
    const SkinData& d = Skin.data();
    bool ok = true;
    ShowPicture(FLAG, display.FlagMail ? d.GotMailFile : d.NoMailFile, ok);
    if (!ok) {
        Fatal(MainWindowTexts::BadBitmap("youhavemail"));
        return;
    }
    Notify->SetTrayIcon(display.Tray);
    Notify->SetTrayTip(display.TrayTip);
    PaintText(NBMSGBMP, display.Counter, 0);
    ShowPicture(Online, display.Online ? d.OnlineFile : d.OfflineFile, ok);
    if (ok || ending_)
        return;
    if (display.Online)
        Fatal(MainWindowTexts::BadBitmap("Online"));
    else
        End(1);
}

void TMIRLA::ShowErr()
{
    PaintText(STATBMP, session_->State().Line.PendingNotice, 0);
    session_->State().Line.PendingNotice.clear();
    session_->State().Line.RestartScroll = true;
}

void TMIRLA::HideHint()
{
    PaintText(STATBMP, session_->State().Line.StatusText, 0);
    session_->State().Line.ScrollPause = 0;
}

void TMIRLA::StatusNotice(const std::string& text)
{
    // Shown now and scrolled for one pass, then the line returns to
    // StatusText.
    PaintText(STATBMP, text, 0);
    session_->State().Line.PendingNotice = text;
    session_->State().Line.RestartScroll = true;
}

void TMIRLA::DoScroll()
{
    const Settings& config = session_->Config();
    if (auto step = StatusScroller::DoScroll(session_->State().Line, session_->State().Busy, config.speed, config.min_scroll))
        PaintText(STATBMP, step->text, step->offset);
}

void TMIRLA::paintEvent(QPaintEvent*)
{
    if (!initialised_)
        return;
    if (session_->State().FirstPaint) {
        session_->State().FirstPaint = false;
        if (session_->Config().hidden) {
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

// ---------------------------------------------------------------- skins menu

std::string TMIRLA::SkinDir() const
{
    if (!session_->Config().skin_dir.empty())
        return session_->Config().skin_dir;
    return session_->ConfigDir() + "/skins";
}

void TMIRLA::PopMnuPopup()
{
    // Hiding to the tray needs a tray icon to come back from.
    Cacher->setEnabled(isVisible() && session_->Config().icon_tray);

    const QList<QAction*> entries = SkinMnu->actions();
    for (int i = 2; i < entries.size(); ++i) {
        SkinMnu->removeAction(entries[i]);
        entries[i]->deleteLater();
    }

    std::error_code ec;
    const fs::path root(SkinDir());
    const fs::path current(Skin.SkinPath());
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
        auto* entry = new QAction(DecodeUserText(name), SkinMnu);
        entry->setProperty(kSkinNameProperty, QByteArray::fromStdString(name));
        entry->setCheckable(true);
        entry->setChecked(fs::equivalent(it->path(), current, ec2));
        connect(entry, &QAction::triggered, this, [this, entry] { SkinMenuClick(entry); });
        SkinMnu->insertAction(before, entry);
    }
    SetupMenuDrawing(PopMnu);
}

void TMIRLA::SkinMenuClick(QAction* entry)
{
    const std::string name = entry->property(kSkinNameProperty).toByteArray().toStdString();
    session_->State().SkinSwitching = true;
    SwitchSkin(SkinDir() + "/" + name + "/");
    update();
    if (!isVisible())
        show();
    session_->State().SkinSwitching = false;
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
    KeepWindowState();
}

void TMIRLA::OtherSkinClick()
{
    // There is no skins site to visit: the entry opens the skins folder,
    // where an unpacked skin goes (a .zip dropped on the window lands there
    // too).
    std::error_code ec;
    fs::create_directories(SkinDir(), ec);
    OpenUrl(QUrl::fromLocalFile(QString::fromStdString(SkinDir())).toString(QUrl::FullyEncoded).toStdString());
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
    session_->State().SkinSwitching = true;
    const std::string ext = path.size() >= 4 ? ascii::Lower(path.substr(path.size() - 4)) : "";
    if (ext != ".zip") {
        session_->State().SkinSwitching = false;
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
        StatusNotice(MainWindowTexts::SkinNotInstalled(unpacked.error));
    } else {
        std::error_code ec;
        if (fs::is_regular_file(fs::path(target) / "skin.ini", ec))
            SwitchSkin(target);
    }
    update();
    StartTimers();
    session_->State().SkinSwitching = false;
}

