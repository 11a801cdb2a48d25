#pragma once

#include "mail/TextLines.h"

#include <QPlainTextEdit>

#include <string>

// A multi-line text area without a background of its own: the window's
// picture shows under the text. It never fills its area, so every repaint
// (scrolling included: a see-through area is repainted, never shifted)
// draws the parent's picture first and the text on top, and nothing of an
// earlier position stays behind.
class TTransparentMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TTransparentMemo(QWidget* parent = nullptr);

    // Repaints the area over the parent's picture now and once more after
    // the events already queued (the viewer's progress line changes the
    // text while a fetch holds the event loop). A selection collapses to
    // the caret.
    void UpdateMemo();

    // The text as lines (UTF-8), and replacing it; the caret goes to the
    // start.
    TTextLines Lines() const;
    void SetLines(const TTextLines& lines);
    void ReplaceFirstLine(const std::string& line);
    bool HasLines() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void RepaintNow();
    void PostRepaint();
};
