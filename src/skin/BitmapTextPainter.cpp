#include "skin/BitmapTextPainter.h"

#include "text/AsciiText.h"

#include <algorithm>

namespace {

constexpr QRgb kMagenta = 0xFFFF00FF;

// Copies a w x h block, clipped to both images; parts of the source outside
// its bitmap bring nothing.
void blit(QImage& dst, int dx, int dy, const QImage& src, int sx, int sy, int w, int h)
{
    if (src.isNull() || dst.isNull())
        return;
    // Clip the block against both images once, then copy rows.
    const int srcW = src.width(), srcH = src.height(), dstW = dst.width(), dstH = dst.height();
    int i0 = 0, j0 = 0, i1 = w, j1 = h;
    i0 = std::max({i0, -sx, -dx});
    j0 = std::max({j0, -sy, -dy});
    i1 = std::min({i1, srcW - sx, dstW - dx});
    j1 = std::min({j1, srcH - sy, dstH - dy});
    if (i0 >= i1 || j0 >= j1)
        return;
    for (int j = j0; j < j1; ++j) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(sy + j)) + sx;
        auto* d = reinterpret_cast<QRgb*>(dst.scanLine(dy + j)) + dx;
        for (int i = i0; i < i1; ++i)
            d[i] = s[i] | 0xFF000000;
    }
}

} // namespace

bool BitmapTextPainter::GlyphCell(PaintTarget target, unsigned char c, int W, int H, QPoint& cell)
{
    const bool letter = c >= 'A' && c <= 'Z';
    const bool sign = c >= '!' && c <= '@';
    if (!letter && !sign)
        return false;
    if (target == PaintTarget::NBMSGBMP) {
        // Only digits are laid out; other bytes read cells beyond "9" (or
        // before "0"), which a skin that follows the layout leaves empty.
        cell = QPoint((int(c) - '0') * W, 0);
        return true;
    }
    if (letter)
        cell = QPoint((c - 'A') * W, 0);
    else if (c >= '(')
        cell = QPoint((c - '(') * W, H);
    else
        cell = QPoint((c - '!') * W, 2 * H + 1);
    return true;
}

PaintTextResult BitmapTextPainter::Render(PaintTarget target, const std::string& text, int W, int H,
                                          const QImage& fontIn, int offset, const PaintTextContext& ctx)
{
    PaintTextResult res;
    W = std::max(W, 0);
    H = std::max(H, 0);
    const int n = int(text.size());
    const QImage font = fontIn.isNull() ? QImage() : fontIn.convertToFormat(QImage::Format_RGB32);

    const long long workW = (long long)n * W + 1;
    // A width no image can have (a hostile cell size) draws nothing rather
    // than failing an allocation.
    const int workWidth = int(std::min<long long>(workW, 1 << 20));
    QImage work(workWidth, H + 1, QImage::Format_RGB32);
    if (!work.isNull())
        work.fill(kMagenta);

    int x = 1;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ascii::UpperChar(ch));
        QPoint cell;
        if (GlyphCell(target, c, W, H, cell)) {
            blit(work, x, 0, font, cell.x(), cell.y(), W, H);
            x += W;
        } else if (c == ' ') {
            x += W;
        }
    }

    const int maxChar = ctx.MaxChar;
    const int shown = std::min(n, maxChar);
    const long long imgW = (long long)std::max(shown, 0) * W + 1;
    QImage image(int(std::min<long long>(imgW, 1 << 20)), H + 1, QImage::Format_RGB32);
    if (!image.isNull()) {
        if (target == PaintTarget::STATBMP) {
            image.fill(0xFF000000);
            if (ctx.MainBitmap && !ctx.MainBitmap->isNull()) {
                const QImage bg = ctx.MainBitmap->convertToFormat(QImage::Format_RGB32);
                blit(image, 0, 0, bg, ctx.imagePos.x(), ctx.imagePos.y(), image.width(), image.height());
            }
        } else {
            image.fill(kMagenta);
        }
        // The work bitmap, shifted left by offset, over the background with
        // magenta see-through.
        if (!work.isNull()) {
            const int imgW = image.width(), imgH = image.height(), wW = work.width();
            for (int y = 0; y < imgH; ++y) {
                const auto* s = reinterpret_cast<const QRgb*>(work.constScanLine(y));
                auto* d = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int ix = 0; ix < imgW; ++ix) {
                    const long long sx = (long long)ix + offset;
                    if (sx < 0 || sx >= wW)
                        continue;
                    const QRgb p = s[sx] | 0xFF000000;
                    if (p != kMagenta)
                        d[ix] = p;
                }
            }
        }
    }
    res.image = image;
    res.RestartScroll = workW < offset;
    return res;
}

PaintTextResult BitmapTextPainter::PaintText(PaintTarget target, const std::string& text, int W, int H,
                                             const std::string& fontFile, int offset,
                                             const PaintTextContext& ctx)
{
    auto it = fonts_.find(fontFile);
    if (it == fonts_.end())
        it = fonts_.emplace(fontFile, ImageFileCache(ImageFileCache::Kind::BmpOnly)).first;
    return Render(target, text, W, H, it->second.get(fontFile), offset, ctx);
}
