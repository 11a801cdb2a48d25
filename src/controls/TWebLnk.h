#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>

#include <string>

class DesktopOpener;

// A text label that works as a hyperlink: under the mouse it is underlined
// in ColorOn with a hand cursor and its target as tool tip; a click hands
// the web address, or "mailto:" and the mail address, to the desktop.
class TWebLnk : public QLabel
{
    Q_OBJECT
public:
    enum LinkKind { ltWeb, ltEmail };

    explicit TWebLnk(QWidget* parent = nullptr);

    // The owner's way to the desktop; without one a click only fires OnClick.
    void setOpener(DesktopOpener* opener);

    const std::string& Link() const { return link_; }
    void setLink(const std::string& link);

    LinkKind TypeLnk() const { return typeLnk_; }
    void setTypeLnk(LinkKind kind) { typeLnk_ = kind; }

    const QColor& Color() const { return color_; }
    void setColor(const QColor& colour);
    const QColor& ColorOn() const { return colorOn_; }
    void setColorOn(const QColor& colour);

    bool Transparent() const { return transparent_; }
    void setTransparent(bool on);

    QString Caption() const { return text(); }
    // Sets the text and fits the label to it.
    void setCaption(const QString& text);

    bool isHovered() const { return hovered_; }

    QSize sizeHint() const override;

    // What a click asks the desktop to open, or empty for nothing.
    std::string Target() const;

signals:
    void OnMouseEnter();
    void OnMouseLeave();
    void OnMouseDown(QMouseEvent* event);
    void OnClick();
    // The desktop could not open `target` (no program for it).
    void OpenFailed(const std::string& target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<DesktopOpener> opener_;
    std::string link_;
    LinkKind typeLnk_ = ltWeb;
    QColor color_;
    QColor colorOn_ = Qt::black;
    bool transparent_ = false;
    bool hovered_ = false;
    bool clickArmed_ = false;
};
