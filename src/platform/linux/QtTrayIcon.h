#pragma once

#include "platform/TrayIcon.h"

#include <QIcon>
#include <QSystemTrayIcon>

#include <array>

// TrayIcon on Qt's system tray, which speaks StatusNotifierItem where a
// watcher is registered and XEmbed otherwise.
class QtTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    explicit QtTrayIcon(QObject* parent = nullptr);

    void SetVisible(bool visible) override;
    bool IsVisible() const override;
    void SetIcon(TrayIconKind kind) override;
    TrayIconKind Icon() const override { return kind_; }
    void SetTip(const std::string& text) override;
    std::string Tip() const override { return tip_; }

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);
    const QIcon& IconOf(TrayIconKind kind);

    QSystemTrayIcon tray_;
    std::array<QIcon, 3> icons_;
    TrayIconKind kind_ = TrayIconKind::QoCon;
    std::string tip_;
};
