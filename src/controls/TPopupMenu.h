#pragma once

#include <QMenu>

// The main window's menus, drawn item by item with the skin engine's
// DrawMenuItem (light text area, icon gutter, framed selection). Sizes are
// the platform's own.
class TPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TPopupMenu(QWidget* parent = nullptr);
    TPopupMenu(const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Prepares a menu and its submenus for owner drawing before it opens.
void SetupMenuDrawing(QMenu* menu);
