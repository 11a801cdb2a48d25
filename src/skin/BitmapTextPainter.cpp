#include "skin/BitmapTextPainter.h"

#include "controls/DialogFont.h"
#include "platform/UserText.h"
#include "text/AsciiText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr QRgb kMagenta = 0xFFFF00FF;
// A width no image can have (a hostile cell size or text) draws nothing
// rather than failing an allocation.
constexpr long long kMaxImageWidth = 1 << 20;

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

QImage magentaStrip(long long width, int H)
{
    QImage work(int(std::min(width, kMaxImageWidth)), H + 1, QImage::Format_RGB32);
    if (!work.isNull())
        work.fill(kMagenta);
    return work;
}

QString fallbackFamily()
{
    static const QString family = InstalledCjkFamily({QStringLiteral("AR PL UMing TW")});
    return family;
}

QFont fallbackFontAt(int pixelSize)
{
    QFont font;
    const QString family = fallbackFamily();
    if (!family.isEmpty())
        font.setFamily(family);
    // Pixel art: one ink colour, no grey edges, glyphs snapped to the grid.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setPixelSize(std::max(pixelSize, 1));
    return font;
}

// Dense ideographs that reach the top and the bottom of the em square.
const QString& inkSample()
{
    static const QString sample = QString::fromUtf8("國龍是號帳請");
    return sample;
}

// The rows a font's ideographs really ink, relative to the baseline, as
// drawn unantialiased; font metrics overstate them by a row at small sizes.
std::pair<int, int> inkRows(const QFont& font)
{
    const int px = font.pixelSize();
    QImage probe(QFontMetrics(font).horizontalAdvance(inkSample()) + 4, 4 * px, QImage::Format_RGB32);
    probe.fill(0xFF000000);
    {
        QPainter p(&probe);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(2, 2 * px, inkSample());
    }
    int top = 0, bottom = -1;
    for (int y = 0; y < probe.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
        if (std::any_of(line, line + probe.width(), [](QRgb c) { return c != 0xFF000000; })) {
            if (bottom < 0)
                top = y;
            bottom = y;
        }
    }
    return {top - 2 * px, bottom - 2 * px};
}

// The size of the fallback font for cells H rows high, and where its
// baseline goes so that ideographs start on the cell's top row.
struct FallbackFace {
    int pixelSize = 1;
    int baseline = 1;
};

const FallbackFace& fallbackFace(int H)
{
    static std::unordered_map<int, FallbackFace> faces;
    auto it = faces.find(H);
    if (it != faces.end())
        return it->second;
    FallbackFace face;
    // A skin with giant cells would otherwise probe thousands of sizes.
    for (int px = std::clamp(2 * H, 1, 256); px >= 1; --px) {
        const auto [top, bottom] = inkRows(fallbackFontAt(px));
        if (bottom - top + 1 <= H || px == 1) {
            face = {px, -top};
            break;
        }
    }
    return faces.emplace(H, face).first->second;
}

// A fallback glyph's place in the strip: where it starts and the character.
struct FallbackGlyph {
    int x;
    QString text;
};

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

QRgb BitmapTextPainter::StatusInk(const QImage& fontIn, int W, int H)
{
    if (fontIn.isNull() || W <= 0 || H <= 0)
        return qRgb(0, 0, 0);
    const QImage font = fontIn.convertToFormat(QImage::Format_RGB32);
    std::unordered_map<QRgb, long long> counts;
    const struct { int y, cells; } rows[] = {{0, 26}, {H, 25}, {2 * H + 1, 7}};
    for (const auto& r : rows) {
        const int x1 = int(std::min<long long>((long long)r.cells * W, font.width()));
        for (int y = r.y; y < std::min(r.y + H, font.height()); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(font.constScanLine(y));
            for (int x = 0; x < x1; ++x) {
                const QRgb p = line[x] | 0xFF000000;
                if (p != kMagenta)
                    ++counts[p];
            }
        }
    }
    QRgb best = qRgb(0, 0, 0);
    long long most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most || (n == most && colour < best)) {
            best = colour;
            most = n;
        }
    return best;
}

QFont BitmapTextPainter::StatusFallbackFont(int H)
{
    QFont font = fallbackFontAt(1);
    font.setPixelSize(fallbackFace(H).pixelSize);
    return font;
}

BitmapTextPainter::Strip BitmapTextPainter::Draw(PaintTarget target, const std::string& text, int W, int H,
                                                 const QImage& fontIn, bool fallback)
{
    Strip strip;
    const QImage font = fontIn.isNull() ? QImage() : fontIn.convertToFormat(QImage::Format_RGB32);
    const long long n = (long long)text.size();

    if (!fallback || target != PaintTarget::STATBMP) {
        // Glyph cells and blanks only; the strip keeps a cell for every byte,
        // drawn or not.
        strip.passWidth = n * W + 1;
        strip.textWidth = n * W;
        strip.work = magentaStrip(strip.passWidth, H);
        int x = 1;
        for (const char ch : text) {
            const unsigned char c = static_cast<unsigned char>(ascii::UpperChar(ch));
            QPoint cell;
            if (GlyphCell(target, c, W, H, cell)) {
                blit(strip.work, x, 0, font, cell.x(), cell.y(), W, H);
                x += W;
            } else if (c == ' ') {
                x += W;
            }
        }
        return strip;
    }

    // Lay the text out first: the strip's width is only known once every
    // fallback glyph has been measured.
    const QString decoded = DecodeUserText(text);
    const QFont face = StatusFallbackFont(H);
    const QFontMetrics metrics(face);
    const int baseline = fallbackFace(H).baseline;
    struct SkinGlyph {
        long long x;
        QPoint cell;
    };
    std::vector<SkinGlyph> skinGlyphs;
    std::vector<FallbackGlyph> fallbackGlyphs;
    long long x = 1;
    for (qsizetype i = 0; i < decoded.size() && x < kMaxImageWidth;) {
        const char32_t u = decoded.at(i).isHighSurrogate() && i + 1 < decoded.size()
                               ? QChar::surrogateToUcs4(decoded.at(i), decoded.at(i + 1))
                               : char32_t(decoded.at(i).unicode());
        const qsizetype len = u > 0xFFFF ? 2 : 1;
        i += len;
        if (u < 0x80) {
            const unsigned char c = static_cast<unsigned char>(ascii::UpperChar(char(u)));
            QPoint cell;
            if (GlyphCell(target, c, W, H, cell)) {
                skinGlyphs.push_back({x, cell});
                x += W;
                continue;
            }
            if (c == ' ') {
                x += W;
                continue;
            }
        }
        if (!QChar::isPrint(u))
            continue;
        const QString ch = decoded.mid(i - len, len);
        const int advance = metrics.horizontalAdvance(ch);
        if (advance <= 0)
            continue;
        fallbackGlyphs.push_back({int(x), ch});
        x += advance;
    }

    strip.textWidth = x - 1;
    strip.passWidth = x;
    strip.work = magentaStrip(strip.passWidth, H);
    if (strip.work.isNull())
        return strip;
    for (const SkinGlyph& g : skinGlyphs)
        blit(strip.work, int(g.x), 0, font, g.cell.x(), g.cell.y(), W, H);
    if (fallbackGlyphs.empty() || H <= 0)
        return strip;

    QPainter p(&strip.work);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setFont(face);
    p.setPen(QColor::fromRgb(StatusInk(font, W, H)));
    // Ideographs fill the cell's H rows; the bottom row stays clear, as under
    // the skin's glyphs (descenders of Latin signs are cut there).
    for (const FallbackGlyph& g : fallbackGlyphs) {
        const int advance = metrics.horizontalAdvance(g.text);
        p.setClipRect(QRect(g.x, 0, advance, H));
        p.drawText(g.x, baseline, g.text);
    }
    return strip;
}

PaintTextResult BitmapTextPainter::Compose(PaintTarget target, const Strip& strip, int W, int H, int offset,
                                           const PaintTextContext& ctx)
{
    PaintTextResult res;
    const long long cap = (long long)ctx.MaxChar * W;
    const long long imgW = std::max(0LL, std::min(strip.textWidth, cap)) + 1;
    QImage image(int(std::min(imgW, kMaxImageWidth)), H + 1, QImage::Format_RGB32);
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
        const QImage& work = strip.work;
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
    res.RestartScroll = strip.passWidth < offset;
    return res;
}

PaintTextResult BitmapTextPainter::Render(PaintTarget target, const std::string& text, int W, int H,
                                          const QImage& font, int offset, const PaintTextContext& ctx)
{
    W = std::max(W, 0);
    H = std::max(H, 0);
    return Compose(target, Draw(target, text, W, H, font, ctx.StatusFallback), W, H, offset, ctx);
}

PaintTextResult BitmapTextPainter::PaintText(PaintTarget target, const std::string& text, int W, int H,
                                             const std::string& fontFile, int offset,
                                             const PaintTextContext& ctx)
{
    auto it = fonts_.find(fontFile);
    if (it == fonts_.end())
        it = fonts_.emplace(fontFile, ImageFileCache(ImageFileCache::Kind::BmpOnly)).first;
    const QImage& font = it->second.get(fontFile);
    W = std::max(W, 0);
    H = std::max(H, 0);
    const bool fallback = ctx.StatusFallback && target == PaintTarget::STATBMP;
    // A scroll tick repaints the same text at the next offset: drawing it
    // (and measuring fallback glyphs) again would be wasted.
    CachedStrip& cached = strips_[target];
    if (cached.text != text || cached.W != W || cached.H != H || cached.fontKey != font.cacheKey()
        || cached.fallback != fallback) {
        cached = {text, W, H, font.cacheKey(), fallback, Draw(target, text, W, H, font, fallback)};
    }
    return Compose(target, cached.strip, W, H, offset, ctx);
}
