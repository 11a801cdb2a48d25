#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

// The dialogs' flat group box. It holds child controls like any panel and is
// also drawn as a banner with caption, comment and program icon (cbTop), or
// as a flat push button with an optional colour swatch (cbBtn).
class TNextGrpBox : public QWidget
{
    Q_OBJECT
public:
    enum StyleKind { cbNext, cbFlat, cbSquare, cbTop, cbBtn };

    explicit TNextGrpBox(QWidget* parent = nullptr);

    StyleKind Style() const { return style_; }
    void setStyle(StyleKind style);

    const QString& Comment() const { return comment_; }
    void setComment(const QString& text);

    bool ShowIcon() const { return showIcon_; }
    void setShowIcon(bool on);

    const QString& Caption() const { return caption_; }
    // What a cbNext box draws on its top line for `caption`.
    static QString ShownCaption(const QString& caption);
    void setCaption(const QString& text);

    const QColor& Color() const { return color_; }
    void setColor(const QColor& colour);

    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }

    // The banner's picture: the program icon's 48 x 48 image, or none when
    // the icon has no image of that size (a scaled small image would look
    // worse than none).
    static QPixmap BannerIcon(const QIcon& programIcon, qreal devicePixelRatio);

signals:
    void OnClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintBanner(QPainter& p);

    StyleKind style_ = cbNext;
    QString comment_;
    bool showIcon_ = true;
    QString caption_;
    QColor color_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool clickArmed_ = false;
};
