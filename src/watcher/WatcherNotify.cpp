/*
 * Wraps the platform's tray icon, global hotkeys, sound player and desktop notifier in one object
 * that owns each through a unique_ptr made by a platform factory in the constructor. The methods
 * mostly forward to them, translating the watcher's TrayPicture into the tray's icon kind and
 * skipping empty hotkey texts and sound file names.
 */
#include "watcher/WatcherNotify.h"

#include "platform/DesktopNotifier.h"
#include "platform/GlobalHotkeys.h"
#include "platform/SoundPlayer.h"
#include "platform/TrayIcon.h"
#include "watcher/core/CheckTexts.h"

namespace {

// QoCon, and any value outside the enum, falls through to the connected icon.
TrayIconKind KindOf(TrayPicture p)
{
    switch (p) {
    case TrayPicture::QoDis: return TrayIconKind::QoDis;
    case TrayPicture::QoGotMail: return TrayIconKind::QoGotMail;
    case TrayPicture::QoCon: break;
    }
    return TrayIconKind::QoCon;
}

} // namespace

WatcherNotify::WatcherNotify(QObject* parent)
    : QObject(parent), tray_(CreateTrayIcon(this)), hotkeys_(CreateGlobalHotkeys(this)), sound_(CreateSoundPlayer()),
      notifier_(CreateDesktopNotifier(this))
{
}

WatcherNotify::~WatcherNotify()
{
    // Runs before the unique_ptr members are destroyed, so hotkeys_ still exists here; only ids 0
    // and 1 are given up.
    UnregisterHotKeys();
}

void WatcherNotify::AfficheTray(bool shown, TrayPicture idle)
{
    // Hiding only makes the existing icon invisible; it is not destroyed.
    if (!shown) {
        RemoveTray();
        return;
    }
    tray_->SetTip(CheckTexts::TrayTitle);
    tray_->SetIcon(KindOf(idle));
    tray_->SetVisible(true);
}

void WatcherNotify::RemoveTray() { tray_->SetVisible(false); }

void WatcherNotify::SetTrayIcon(TrayPicture picture) { tray_->SetIcon(KindOf(picture)); }

void WatcherNotify::SetTrayTip(const std::string& text) { tray_->SetTip(text); }

void WatcherNotify::RegisterHotKey(int id, const std::string& text)
{
    // Registering replaces the key the id held; an empty text only gives it up.
    if (text.empty())
        hotkeys_->UnregisterHotKey(id);
    else
        hotkeys_->RegisterTextHotKey(id, text);
}

void WatcherNotify::UnregisterHotKeys()
{
    hotkeys_->UnregisterHotKey(0);
    hotkeys_->UnregisterHotKey(1);
}

void WatcherNotify::PlaySound(const std::string& file)
{
    if (!file.empty())
        sound_->Play(file);
}

void WatcherNotify::NotifyNewMail(const std::string& summary, const std::string& body)
{
    notifier_->Show(summary, body, CheckTexts::ReadMailAction);
}
