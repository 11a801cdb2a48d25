#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

// The dialogs' check box, drawn by hand: a flat box with a drawn check mark
// (cbNormal) or a raised cell (cbNext), and a caption whose "&" marks the
// accelerator letter.
class TNextCheckBox : public QWidget
{
    Q_OBJECT
public:
    enum StyleKind { cbNext, cbNormal };
    enum CheckState { cbUnchecked, cbChecked, cbGrayed };
    // RightJustify: box at the left, caption at the right.
    enum AlignmentKind { LeftJustify, RightJustify };

    explicit TNextCheckBox(QWidget* parent = nullptr);

    AlignmentKind Alignment() const { return alignment_; }
    void setAlignment(AlignmentKind alignment);

    bool AllowGrayed() const { return allowGrayed_; }
    void setAllowGrayed(bool on) { allowGrayed_ = on; }

    const QString& Caption() const { return caption_; }
    void setCaption(const QString& text);

    bool Checked() const { return state_ == cbChecked; }
    void setChecked(bool on) { setState(on ? cbChecked : cbUnchecked); }

    StyleKind Style() const { return style_; }
    // Also sets the height the style is drawn for: 17 (cbNext) or 14.
    void setStyle(StyleKind style);

    const QColor& Color() const { return color_; }
    void setColor(const QColor& colour);

    CheckState State() const { return state_; }
    void setState(CheckState state);

    // unchecked -> grayed (with AllowGrayed) or checked; checked ->
    // unchecked; grayed -> checked.
    void Toggle();
    // A click by mouse or Space: toggles, fires OnClick, takes the focus.
    void Click();

    // Where the caption and the box go in a W x H client area, for a
    // caption of the given extent; captionWidth already leaves out the "&".
    struct Layout {
        QRect text; // clipped to the client area
        int boxLeft, boxTop, boxSide;
    };
    static Layout Arrange(AlignmentKind alignment, int W, int H, int captionWidth, int textHeight);

signals:
    void OnClick();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void grabAccelerator();

    AlignmentKind alignment_ = RightJustify;
    bool allowGrayed_ = false;
    QString caption_;
    StyleKind style_ = cbNext;
    QColor color_;
    CheckState state_ = cbUnchecked;
    int shortcutId_ = 0;
    bool clickArmed_ = false;
};
