/*
 * Implements a see-through plain text area: the constructor strips every background fill and
 * margin, and scrolling or text changes schedule a repaint. Each mouse and key event repaints the
 * parent's picture under the area before and after the base handler, so the text is always drawn
 * over a fresh background. Lines, SetLines and ReplaceFirstLine convert between the document's
 * blocks and lists of UTF-8 lines.
 */
#include "viewer/TTransparentMemo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

TTransparentMemo::TTransparentMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setFrameStyle(QFrame::NoFrame);
    setTabChangesFocus(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // No background anywhere: neither the frame nor the viewport fills.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    setPalette(p);
    setBackgroundVisible(false);
    // The document's own margin would paint nothing but shift the text off
    // the skin's rectangle.
    document()->setDocumentMargin(0);
    setContentsMargins(0, 0, 0, 0);
    // Each scroll or text change posts a repaint, so the new position is drawn over the parent's
    // picture.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { PostRepaint(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { PostRepaint(); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] { PostRepaint(); });
}

void TTransparentMemo::RepaintNow()
{
    // Without a parent there is no picture to redraw under the text.
    if (!parentWidget())
        return;
    QTextCursor c = textCursor();
    if (c.hasSelection()) {
        c.clearSelection();
        setTextCursor(c);
    }
    // The parent redraws its picture over the area's rectangle, then the viewport draws the text
    // on top.
    parentWidget()->update(geometry());
    viewport()->update();
}

void TTransparentMemo::PostRepaint()
{
    // A zero-delay timer runs only after the events already queued.
    QTimer::singleShot(0, this, [this] { RepaintNow(); });
}

void TTransparentMemo::UpdateMemo()
{
    RepaintNow();
    // Unlike update, repaint draws at once, so the picture is redrawn even while the event loop is
    // held.
    if (parentWidget())
        parentWidget()->repaint(geometry());
    PostRepaint();
}

void TTransparentMemo::mousePressEvent(QMouseEvent* event)
{
    RepaintNow();
    QPlainTextEdit::mousePressEvent(event);
    PostRepaint();
}

void TTransparentMemo::mouseReleaseEvent(QMouseEvent* event)
{
    RepaintNow();
    QPlainTextEdit::mouseReleaseEvent(event);
    PostRepaint();
}

void TTransparentMemo::keyPressEvent(QKeyEvent* event)
{
    RepaintNow();
    QPlainTextEdit::keyPressEvent(event);
    PostRepaint();
}

TTextLines TTransparentMemo::Lines() const
{
    TTextLines lines;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
        lines.push_back(b.text().toStdString());
    // An empty area holds one empty block, but no line.
    if (lines.size() == 1 && lines.front().empty())
        lines.clear();
    return lines;
}

void TTransparentMemo::SetLines(const TTextLines& lines)
{
    std::string text;
    // Bytes plus one per line covers the separators: lines "ab" and "c" reserve 3 + 2 = 5 bytes
    // for "ab\nc".
    text.reserve(lines.Bytes() + lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += '\n';
        text += lines[i];
    }
    setPlainText(QString::fromStdString(text));
    moveCursor(QTextCursor::Start);
    ensureCursorVisible();
}

void TTransparentMemo::ReplaceFirstLine(const std::string& line)
{
    // The cursor spans the whole first block, so insertText replaces only that line's text and
    // leaves the others.
    QTextCursor c(document()->firstBlock());
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(QString::fromStdString(line));
}

bool TTransparentMemo::HasLines() const { return !document()->isEmpty(); }
