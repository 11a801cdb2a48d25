#pragma once

#include "controls/ImageFileCache.h"

#include <QImage>
#include <QPoint>

#include <map>
#include <string>

// Which main-window image PaintText draws into: they differ in the font
// layout and in the background.
enum class PaintTarget {
    STATBMP,  // status line: status font, background copied from MainBitmap
    NBMSGBMP, // message counter: digit font, magenta (see-through) background
};

struct PaintTextResult {
    // The image's new picture, (min(n, MaxChar) x W + 1) x (H + 1), RGB32.
    // For NBMSGBMP magenta pixels are see-through (KeyColourToAlpha).
    QImage image;
    // The pass has ended: the text has scrolled past its last column.
    bool RestartScroll = false;
};

// What PaintText needs from the main window besides the text.
struct PaintTextContext {
    int MaxChar = 128;
    const QImage* MainBitmap = nullptr; // STATBMP's background
    QPoint imagePos;                    // STATBMP's left, top on the window
};

// Draws texts with the skin's bitmap fonts.
//
// Status font: row y = 0 holds "A".."Z"; row y = H holds "(".."@"; row
// y = 2H + 1 holds "!".."'". Digit font: row y = 0 holds "0".."9". Cell i of
// a row starts at x = i * W. Bytes outside "A".."Z" and "!".."@" (after
// upper-casing a..z) draw nothing; a blank advances one cell, other bytes do
// not advance.
class BitmapTextPainter
{
public:
    // Loads the font file (a Windows bitmap) and paints. The decoded font is
    // kept between calls and reloaded when the file changes on disk, so a
    // scroller tick costs no file decoding.
    PaintTextResult PaintText(PaintTarget target, const std::string& text, int W, int H,
                              const std::string& fontFile, int offset, const PaintTextContext& ctx);

    // The same with an already loaded font (a null image draws no glyphs).
    static PaintTextResult Render(PaintTarget target, const std::string& text, int W, int H,
                                  const QImage& font, int offset, const PaintTextContext& ctx);

    // Where the glyph of byte c (already upper-cased) sits in the font, or
    // false when c draws nothing. The point may lie outside the font bitmap.
    static bool GlyphCell(PaintTarget target, unsigned char c, int W, int H, QPoint& cell);

private:
    std::map<std::string, ImageFileCache> fonts_;
};
