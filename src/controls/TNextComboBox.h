#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QMenu;

// The dialogs' selection box: the current entry in a raised (cbNext) or flat
// (cbNormal) box, and on a click a pop-up list drawn in the same look. With
// ShowIcons the entries are file paths, shown as the file's icon and name.
class TNextComboBox : public QWidget
{
    Q_OBJECT
public:
    enum StyleKind { cbNext, cbNormal };

    static constexpr int kHeight = 20;
    static constexpr int kItemHeight = 20;

    explicit TNextComboBox(QWidget* parent = nullptr);

    const QStringList& Items() const { return items_; }
    // Also shows the first entry as Text.
    void setItems(const QStringList& items);

    int ItemIndex() const { return itemIndex_; }
    // Shows that entry (nothing for an index outside the list); never
    // fires OnChange.
    void setItemIndex(int index);

    bool ShowIcons() const { return showIcons_; }
    void setShowIcons(bool on);

    StyleKind Style() const { return style_; }
    void setStyle(StyleKind style);

    const QColor& Color() const { return color_; }
    void setColor(const QColor& colour);

    const QString& Text() const { return text_; }
    void setText(const QString& text);

    bool isHovered() const { return hovered_; }

    // The list's top-left on the screen for a control at `control` (screen
    // coordinates): below a cbNormal box; over a cbNext box, shifted up so
    // the current entry lies on the control.
    static QPoint MenuPosition(StyleKind style, const QRect& control, int itemIndex, int count);

    // The style's drop-down glyph at the right end of a rectangle whose
    // right edge is R and top T (H: the box's height, for the grip).
    static void DrawGlyph(QPainter& p, StyleKind style, int R, int T, int H);

    // One list entry in `item`. fontColour is used when there is no icon.
    struct ItemLook {
        QString caption;
        QPixmap icon; // 16 x 16; null without ShowIcons
        bool showIcon = false;
        bool selected = false; // under the mouse or keyboard
        bool current = false;  // the box's ItemIndex
    };
    static void DrawMenuItem(QPainter& p, StyleKind style, const QRect& item, const ItemLook& look,
                             const QColor& cellColour, const QColor& fontColour);

    // The icon the desktop shows for that file, 16 x 16.
    static QPixmap FileIcon(const QString& path, qreal devicePixelRatio);

signals:
    void OnChange();
    void OnMouseDown(QMouseEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Up/Down/Home/End choose an entry (OnChange), Space, F4 or Alt+Down
    // open the list.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString shownName(const QString& entry) const;
    void dropDown();

    QStringList items_;
    int itemIndex_ = 0;
    bool showIcons_ = false;
    StyleKind style_ = cbNext;
    QColor color_;
    QString text_;
    bool hovered_ = false;
    bool focusShown_ = false;
};
