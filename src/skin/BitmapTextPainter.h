#pragma once

#include "controls/ImageFileCache.h"

#include <QFont>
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
    // The image's new picture, (min(n, MaxChar) x W + 1) x (H + 1) window
    // pixels, RGB32; with StatusFallback (min(drawn width, MaxChar x W) + 1)
    // x (H + 1). Drawn at DevicePixelRatio (the image carries it), so it is
    // that many times as many device pixels. For NBMSGBMP magenta pixels are
    // see-through (KeyColourToAlpha).
    QImage image;
    // The pass has ended: the text has scrolled past its last column.
    bool RestartScroll = false;
};

// What PaintText needs from the main window besides the text.
struct PaintTextContext {
    int MaxChar = 128;
    const QImage* MainBitmap = nullptr; // STATBMP's background
    QPoint imagePos;                    // STATBMP's left, top on the window
    // STATBMP only: characters the status font has no glyph for are drawn
    // with a system font instead of being dropped (see StatusFallbackFont).
    bool StatusFallback = false;
    // The window's device pixels per window pixel. The skin's pictures and
    // glyphs are scaled up pixel for pixel; fallback glyphs are drawn at the
    // device's own resolution.
    qreal DevicePixelRatio = 1.0;
};

// Draws texts with the skin's bitmap fonts.
//
// Status font: row y = 0 holds "A".."Z"; row y = H holds "(".."@"; row
// y = 2H + 1 holds "!".."'". Digit font: row y = 0 holds "0".."9". Cell i of
// a row starts at x = i * W. Bytes outside "A".."Z" and "!".."@" (after
// upper-casing a..z) draw nothing; a blank advances one cell, other bytes do
// not advance.
//
// With StatusFallback the status text is decoded (UTF-8, else Big5) and every
// printable character without a glyph, ASCII or not, is drawn in place with
// an antialiased system font in the status ink (StatusInk), as high as the
// status image and advancing by its own width (rounded up to whole window
// pixels); the pass length and the MaxChar cap then follow the drawn width
// instead of the byte count.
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

    // The colour fallback glyphs are drawn in: the most frequent colour
    // other than magenta among the pixels of the status font's glyph cells
    // (a font drawn with a shade ramp or edge pixels still has one main
    // ink); ties go to the lower RGB value, and a font with no ink gives
    // black.
    static QRgb StatusInk(const QImage& font, int W, int H);

    // The system font fallback glyphs are drawn with on a device of ratio
    // dpr: "WenQuanYi Micro Hei", else "AR PL UMing TW", else any installed
    // font for Chinese (then Japanese, Korean), else the default;
    // antialiased. Its pixel size is the largest whose ideographs, as
    // drawn, fit the status image's H + 1 rows in device pixels; they are
    // centred in them.
    static QFont StatusFallbackFont(int H, qreal dpr = 1.0);

private:
    // The text drawn once at offset 0; a scroll tick only shifts it.
    struct Strip {
        QImage work;              // H + 1 high, in device pixels; clear where nothing is drawn
        long long passWidth = 0;  // RestartScroll once the offset exceeds it
        long long textWidth = 0;  // what the MaxChar x W cap applies to
        qreal dpr = 1.0;          // device pixels per window pixel of work
    };
    static Strip Draw(PaintTarget target, const std::string& text, int W, int H, const QImage& font,
                      bool fallback, qreal dpr);
    static PaintTextResult Compose(PaintTarget target, const Strip& strip, int W, int H, int offset,
                                   const PaintTextContext& ctx);

    // The last strip of each target, reused while its text, cell size, font
    // image, fallback choice and device pixel ratio stay the same.
    struct CachedStrip {
        std::string text;
        int W = -1, H = -1;
        qint64 fontKey = 0;
        bool fallback = false;
        qreal dpr = 1.0;
        Strip strip;
    };
    std::map<std::string, ImageFileCache> fonts_;
    std::map<PaintTarget, CachedStrip> strips_;
};
