#include "skin/BitmapTextPainter.h"

#include "controls/DialogFont.h"
#include "platform/UserText.h"
#include "text/AsciiText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr QRgb kMagenta = 0xFFFF00FF;
// A width no image can have (a hostile cell size or text) draws nothing
// rather than failing an allocation.
constexpr long long kMaxImageWidth = 1 << 20;

// The skin's font with magenta made see-through, ready to be drawn (and
// scaled) with a painter.
QImage keyedFont(const QImage& font)
{
    if (font.isNull())
        return QImage();
    QImage keyed = font.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            line[x] = (line[x] | 0xFF000000) == kMagenta ? 0 : line[x] | 0xFF000000;
    }
    return keyed;
}

// Device pixels for `logical` window pixels.
int devicePixels(long long logical, qreal dpr)
{
    return int(std::min<qreal>(std::ceil(qreal(logical) * dpr - 1e-9), kMaxImageWidth));
}

// A strip `width` window pixels wide and H + 1 high at the device's
// resolution, see-through where nothing is drawn.
QImage clearStrip(long long width, int H, qreal dpr)
{
    QImage work(devicePixels(width, dpr), devicePixels(H + 1, dpr), QImage::Format_ARGB32_Premultiplied);
    if (!work.isNull())
        work.fill(Qt::transparent);
    return work;
}

QString fallbackFamily()
{
    // A sans face first: at the few pixels a status line has, the thin
    // horizontals of a Ming face fade into the background.
    static const QString family =
        InstalledCjkFamily({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("AR PL UMing TW")});
    return family;
}

QFont fallbackFontAt(int pixelSize)
{
    QFont font;
    const QString family = fallbackFamily();
    if (!family.isEmpty())
        font.setFamily(family);
    // Greyscale edges: at the height of a status line an ideograph has more
    // strokes than pixels, and only partial coverage keeps them apart.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    // Stems snapped to whole pixels stay solid instead of two half-grey
    // rows; it also keeps the faint rows above and below to a minimum.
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

// The rows a font's ideographs ink, faint edges included, relative to the
// baseline; font metrics are only an estimate of them.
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

// The size of the fallback font for a status area `area` device pixels
// high, and where its baseline goes so that its ideographs sit in the
// middle of the area.
struct FallbackFace {
    int pixelSize = 1;
    int baseline = 1;
};

const FallbackFace& fallbackFace(int area)
{
    static std::unordered_map<int, FallbackFace> faces;
    auto it = faces.find(area);
    if (it != faces.end())
        return it->second;
    FallbackFace face;
    // A skin with giant cells would otherwise probe thousands of sizes.
    for (int px = std::clamp(2 * area, 1, 512); px >= 1; --px) {
        const auto [top, bottom] = inkRows(fallbackFontAt(px));
        const int height = bottom - top + 1;
        if (height <= area || px == 1) {
            face = {px, (area - height) / 2 - top};
            break;
        }
    }
    return faces.emplace(area, face).first->second;
}

// A fallback glyph's place in the strip: where it starts (window pixels)
// and the character.
struct FallbackGlyph {
    long long x;
    QString text;
};

// A ratio no screen has (zero, negative, absurd) draws at 1.
qreal ratioOf(const PaintTextContext& ctx)
{
    const qreal dpr = ctx.DevicePixelRatio;
    return dpr >= 0.25 && dpr <= 16 ? dpr : 1.0;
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

QFont BitmapTextPainter::StatusFallbackFont(int H, qreal dpr)
{
    return fallbackFontAt(fallbackFace(devicePixels(std::max(H, 0) + 1, dpr)).pixelSize);
}

BitmapTextPainter::Strip BitmapTextPainter::Draw(PaintTarget target, const std::string& text, int W, int H,
                                                 const QImage& font, bool fallback, qreal dpr)
{
    Strip strip;
    strip.dpr = dpr;
    const QImage keyed = keyedFont(font);
    struct SkinGlyph {
        long long x;
        QPoint cell;
    };
    std::vector<SkinGlyph> skinGlyphs;
    std::vector<FallbackGlyph> fallbackGlyphs;
    const bool withFallback = fallback && target == PaintTarget::STATBMP;
    const int area = devicePixels(H + 1, dpr);
    const QFont face = withFallback ? StatusFallbackFont(H, dpr) : QFont();
    const QFontMetrics metrics(face);

    if (!withFallback) {
        // Glyph cells and blanks only; the strip keeps a cell for every byte,
        // drawn or not.
        const long long n = (long long)text.size();
        strip.passWidth = n * W + 1;
        strip.textWidth = n * W;
        long long x = 1;
        for (const char ch : text) {
            const unsigned char c = static_cast<unsigned char>(ascii::UpperChar(ch));
            QPoint cell;
            if (GlyphCell(target, c, W, H, cell)) {
                if (x < kMaxImageWidth)
                    skinGlyphs.push_back({x, cell});
                x += W;
            } else if (c == ' ') {
                x += W;
            }
        }
    } else {
        // Lay the text out first: the strip's width is only known once every
        // fallback glyph has been measured. Widths are whole window pixels,
        // the same at every device pixel ratio the scroller counts in.
        const QString decoded = DecodeUserText(text);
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
            const int advance = int(std::ceil(metrics.horizontalAdvance(ch) / dpr - 1e-9));
            if (advance <= 0)
                continue;
            fallbackGlyphs.push_back({x, ch});
            x += advance;
        }
        strip.textWidth = x - 1;
        strip.passWidth = x;
    }

    strip.work = clearStrip(strip.passWidth, H, dpr);
    if (strip.work.isNull() || H <= 0)
        return strip;
    QPainter p(&strip.work);
    // The skin's glyphs are pixel art: at a higher ratio each pixel becomes
    // a block, as the rest of the skin does.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!keyed.isNull())
        for (const SkinGlyph& g : skinGlyphs)
            p.drawImage(QRectF(g.x * dpr, 0, W * dpr, H * dpr), keyed, QRectF(g.cell.x(), g.cell.y(), W, H));
    if (fallbackGlyphs.empty())
        return strip;
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(face);
    p.setPen(QColor::fromRgb(StatusInk(font, W, H)));
    const int baseline = fallbackFace(area).baseline;
    // Drawn twice: coverage a becomes 1 - (1 - a)^2. A light ink on a dark
    // well looks thinner than its coverage says, and at a status line's few
    // pixels an ideograph's strokes are mostly edge; the second pass gives
    // them the weight of the skin's solid glyphs beside them.
    for (int pass = 0; pass < 2; ++pass)
        for (const FallbackGlyph& g : fallbackGlyphs)
            p.drawText(QPointF(qRound(g.x * dpr), baseline), g.text);
    return strip;
}

PaintTextResult BitmapTextPainter::Compose(PaintTarget target, const Strip& strip, int W, int H, int offset,
                                           const PaintTextContext& ctx)
{
    PaintTextResult res;
    const qreal dpr = strip.dpr;
    const long long cap = (long long)ctx.MaxChar * W;
    const long long imgW = std::max(0LL, std::min(strip.textWidth, cap)) + 1;
    QImage image(devicePixels(imgW, dpr), devicePixels(H + 1, dpr), QImage::Format_RGB32);
    if (!image.isNull()) {
        image.fill(target == PaintTarget::STATBMP ? 0xFF000000 : kMagenta);
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (target == PaintTarget::STATBMP && ctx.MainBitmap && !ctx.MainBitmap->isNull())
            p.drawImage(QRectF(0, 0, imgW * dpr, (H + 1) * dpr), *ctx.MainBitmap,
                        QRectF(ctx.imagePos.x(), ctx.imagePos.y(), imgW, H + 1));
        // The work bitmap, shifted left by offset, over the background.
        if (!strip.work.isNull())
            p.drawImage(QPoint(-int(std::min<qreal>(qRound64(offset * dpr), kMaxImageWidth)), 0), strip.work);
    }
    image.setDevicePixelRatio(dpr);
    res.image = image;
    res.RestartScroll = strip.passWidth < offset;
    return res;
}

PaintTextResult BitmapTextPainter::Render(PaintTarget target, const std::string& text, int W, int H,
                                          const QImage& font, int offset, const PaintTextContext& ctx)
{
    W = std::max(W, 0);
    H = std::max(H, 0);
    const qreal dpr = ratioOf(ctx);
    return Compose(target, Draw(target, text, W, H, font, ctx.StatusFallback, dpr), W, H, offset, ctx);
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
    const qreal dpr = ratioOf(ctx);
    // A scroll tick repaints the same text at the next offset: drawing it
    // (and measuring fallback glyphs) again would be wasted.
    CachedStrip& cached = strips_[target];
    if (cached.text != text || cached.W != W || cached.H != H || cached.fontKey != font.cacheKey()
        || cached.fallback != fallback || cached.dpr != dpr) {
        cached = {text, W, H, font.cacheKey(), fallback, dpr, Draw(target, text, W, H, font, fallback, dpr)};
    }
    return Compose(target, cached.strip, W, H, offset, ctx);
}
