#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>

#include <memory>
#include <string>
#include <string_view>

// The three notification-area pictures of the watcher.
enum class TrayIconKind {
    QoCon,      // idle, pop-up killer off
    QoDis,      // idle, pop-up killer on
    QoGotMail,  // mail waiting
};

// The watcher's icon in the desktop's notification area: one picture, a tip,
// and the two mouse presses the watcher reacts to.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // The tip field of the notification record holds 63 bytes and a zero.
    static constexpr std::size_t MaxTipBytes = 63;

    using QObject::QObject;
    ~TrayIcon() override = default;

    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetIcon(TrayIconKind kind) = 0;
    virtual TrayIconKind Icon() const = 0;
    // The text is cut to MaxTipBytes (see CutTrayTip) before it is shown.
    virtual void SetTip(const std::string& text) = 0;
    virtual std::string Tip() const = 0;

signals:
    void LeftButtonDown();
    void RightButtonDown(QPoint globalPos);
};

// The desktop's notification-area icon (Qt's system tray: StatusNotifierItem
// or XEmbed, whichever the session offers).
std::unique_ptr<TrayIcon> CreateTrayIcon(QObject* parent = nullptr);

// At most `maxBytes` bytes of `text`, never ending inside a character: UTF-8
// sequences are kept whole, and a text that is not UTF-8 is taken as Big5
// (a lead byte of 0x81 or more starts a two-byte character).
std::string CutTrayTip(std::string_view text, std::size_t maxBytes = TrayIcon::MaxTipBytes);

// The picture of `kind`, drawn in code, `size` x `size` pixels, with a
// transparent background.
QImage DrawTrayIcon(TrayIconKind kind, int size);

