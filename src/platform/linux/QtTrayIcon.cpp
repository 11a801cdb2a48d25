#include "platform/linux/QtTrayIcon.h"

#include "platform/UserText.h"

#include <QCursor>
#include <QPixmap>

QtTrayIcon::QtTrayIcon(QObject* parent) : TrayIcon(parent), tray_(this)
{
    tray_.setIcon(IconOf(kind_));
    // Without a context menu set, Qt reports the right press as Context and
    // leaves the menu to us.
    connect(&tray_, &QSystemTrayIcon::activated, this, &QtTrayIcon::OnActivated);
}

const QIcon& QtTrayIcon::IconOf(TrayIconKind kind)
{
    // Drawn when first shown: most runs never leave the first picture, and
    // the start should not wait for pictures nobody sees yet.
    QIcon& icon = icons_[std::size_t(kind)];
    if (icon.isNull()) {
        // Several sizes, so panels that want larger icons get sharp ones.
        for (int size : {16, 22, 24, 32, 48, 64})
            icon.addPixmap(QPixmap::fromImage(DrawTrayIcon(kind, size)));
    }
    return icon;
}

void QtTrayIcon::SetVisible(bool visible) { tray_.setVisible(visible); }

bool QtTrayIcon::IsVisible() const { return tray_.isVisible(); }

void QtTrayIcon::SetIcon(TrayIconKind kind)
{
    if (kind == kind_)
        return;
    kind_ = kind;
    tray_.setIcon(IconOf(kind));
}

void QtTrayIcon::SetTip(const std::string& text)
{
    std::string cut = CutTrayTip(text);
    if (cut == tip_)
        return;
    tip_ = std::move(cut);
    tray_.setToolTip(DecodeUserText(tip_));
}

void QtTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The XEmbed tray reports presses, not releases, which is what the
    // watcher's tray handling expects.
    if (reason == QSystemTrayIcon::Trigger)
        emit LeftButtonDown();
    else if (reason == QSystemTrayIcon::Context)
        emit RightButtonDown(QCursor::pos());
}

std::unique_ptr<TrayIcon> CreateTrayIcon(QObject* parent)
{
    return std::make_unique<QtTrayIcon>(parent);
}
