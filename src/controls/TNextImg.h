#pragma once

#include <QPointer>
#include <QWidget>

// The configuration dialogs' tab: a caption that, when clicked, shows its page
// (FocusControl) and hides the pages of its sibling tabs. In the link style it
// is drawn as an underlined text link.
class TNextImg : public QWidget
{
    Q_OBJECT
public:
    enum Style { niTab, niLink };

    explicit TNextImg(QWidget* parent = nullptr);

    bool Down() const { return down_; }
    // Shows or hides FocusControl with the tab state.
    void SetDown(bool value);

    QWidget* FocusControl() const { return focusControl_; }
    void setFocusControl(QWidget* page) { focusControl_ = page; }

    bool Transparent() const { return transparent_; }
    void setTransparent(bool on);

    Style style() const { return style_; }
    void setStyle(Style s);

    bool UnderScore() const { return underScore_; }
    void setUnderScore(bool on);

    const QString& Caption() const { return caption_; }
    void setCaption(const QString& text);

    bool isHovered() const { return hovered_; }

    // Windows system colours the tab is drawn with.
    static QColor buttonFace() { return QColor(240, 240, 240); }
    static QColor buttonShadow() { return QColor(160, 160, 160); }

    // A click on the tab, as the mouse gives it.
    void Click();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool down_ = false;
    QPointer<QWidget> focusControl_;
    bool transparent_ = false;
    Style style_ = niTab;
    bool underScore_ = true;
    bool hovered_ = false;
    QString caption_;
};
