#pragma once

#include "controls/ImageFileCache.h"

#include <QWidget>

#include <string>

// The skinned windows' image button: shows the bitmap file PicOff normally and
// PicOn while the mouse is over it; magenta pixels are see-through. The files
// are looked at on every repaint, so a picture replaced on disk shows at the
// next paint without touching the properties.
class TImgBtn : public QWidget
{
    Q_OBJECT
public:
    explicit TImgBtn(QWidget* parent = nullptr);

    const std::string& PicOn() const { return picOn_; }
    const std::string& PicOff() const { return picOff_; }
    void setPicOn(const std::string& path);
    void setPicOff(const std::string& path);

    bool DropDown() const { return dropDown_; }
    void setDropDown(bool on);
    bool Frame() const { return frame_; }
    void setFrame(bool on) { frame_ = on; }

    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }

    // Takes the hover state from where the pointer is now: a popup opened
    // from the button takes the pointer away without a leave event.
    void SyncHover();

    // Resizes to the PicOff bitmap (30 x 20 without one), as a paint would.
    void syncSize();

    QSize sizeHint() const override;

signals:
    void mouseEnter();
    void mouseLeave();
    void mouseDown(QMouseEvent* event);
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string picOn_;
    std::string picOff_;
    bool dropDown_ = true;
    bool frame_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    ImageFileCache offCache_;
    ImageFileCache onCache_;
};
