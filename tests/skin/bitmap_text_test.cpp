#include "QtTestApp.h"
#include "skin/BitmapTextPainter.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

namespace {

const QRgb M = qRgb(255, 0, 255);

// A status font whose every cell is filled with a colour naming its row and
// index; the cell's bottom-right pixel is magenta (see-through).
QImage statusFont(int W, int H)
{
    QImage f(26 * W, 3 * H + 1, QImage::Format_RGB32);
    f.fill(M);
    const struct { int y, count, row; } rows[] = {{0, 26, 0}, {H, 25, 1}, {2 * H + 1, 7, 2}};
    for (const auto& r : rows)
        for (int i = 0; i < r.count; ++i)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (!(x == W - 1 && y == H - 1))
                        f.setPixel(i * W + x, r.y + y, qRgb(40 + r.row * 60, 4 + i * 8, 0));
    return f;
}

QRgb cellColour(int row, int index) { return qRgb(40 + row * 60, 4 + index * 8, 0); }

QImage gradient(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x, y, 77));
    return img;
}

struct Fixture : ::testing::Test {
    const int W = 5, H = 7;
    QImage font = statusFont(W, H);
    QImage main = gradient(200, 100);
    PaintTextContext ctx {128, &main, QPoint(10, 20)};

    PaintTextResult status(const std::string& text, int offset = 0)
    {
        return BitmapTextPainter::Render(PaintTarget::STATBMP, text, W, H, font, offset, ctx);
    }
    QRgb bg(int x, int y) const { return qRgb(10 + x, 20 + y, 77); }
};

} // namespace

TEST_F(Fixture, TwoLettersFillTwoCellsAfterAOnePixelMargin)
{
    const auto r = status("AB");
    ASSERT_EQ(r.image.size(), QSize(11, 8));
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(r.image.pixel(0, y), bg(0, y)); // left column: background
    for (int x = 0; x < 11; ++x)
        EXPECT_EQ(r.image.pixel(x, 7), bg(x, 7)); // bottom row: background
    EXPECT_EQ(r.image.pixel(1, 0), cellColour(0, 0));
    EXPECT_EQ(r.image.pixel(5, 6), bg(5, 6)); // the glyph's magenta pixel shows the background
    EXPECT_EQ(r.image.pixel(6, 0), cellColour(0, 1));
    EXPECT_EQ(r.image.pixel(10, 5), cellColour(0, 1));
    EXPECT_FALSE(r.RestartScroll);
}

TEST_F(Fixture, CellsFollowTheThreeRowLayout)
{
    struct Case {
        const char* text;
        int row, index;
    } cases[] = {
        {"a", 0, 0}, {"z", 0, 25}, {"Z", 0, 25}, {"(", 1, 0}, {"0", 1, 8}, {"9", 1, 17}, {"@", 1, 24},
        {"!", 2, 0}, {"'", 2, 6}, {"&", 2, 5},
    };
    for (const Case& c : cases) {
        const auto r = status(c.text);
        EXPECT_EQ(r.image.pixel(1, 0), cellColour(c.row, c.index)) << c.text;
    }
}

TEST_F(Fixture, BlanksTakeACellOtherBytesNothing)
{
    const auto spaced = status("A B");
    ASSERT_EQ(spaced.image.width(), 3 * W + 1);
    EXPECT_EQ(spaced.image.pixel(6, 0), bg(6, 0));
    EXPECT_EQ(spaced.image.pixel(11, 0), cellColour(0, 1));

    // "[" is dropped without a gap, but still counts for the image width.
    const auto dropped = status("A[B");
    ASSERT_EQ(dropped.image.width(), 3 * W + 1);
    EXPECT_EQ(dropped.image.pixel(6, 0), cellColour(0, 1));
    EXPECT_EQ(dropped.image.pixel(11, 0), bg(11, 0));

    // Big5 bytes: only those in "!".."Z" (after upper-casing) draw.
    const auto big5 = status("\xA4\x40\xB6\x61");
    EXPECT_EQ(big5.image.pixel(1, 0), cellColour(1, 24)); // 0x40 "@"
    EXPECT_EQ(big5.image.pixel(6, 0), cellColour(0, 0));  // 0x61 "a" -> "A"
    EXPECT_EQ(big5.image.pixel(11, 0), bg(11, 0));
}

TEST_F(Fixture, OffsetShiftsAndEndsThePass)
{
    const auto shifted = status("AB", W);
    EXPECT_EQ(shifted.image.pixel(1, 0), cellColour(0, 1));
    EXPECT_EQ(shifted.image.pixel(6, 0), bg(6, 0));

    // The work bitmap is n * W + 1 = 11 wide: the pass ends past it.
    EXPECT_FALSE(status("AB", 11).RestartScroll);
    EXPECT_TRUE(status("AB", 12).RestartScroll);
}

TEST_F(Fixture, LongTextsAreCutToMaxCharButScrollThroughAllCells)
{
    const std::string text(200, 'C');
    const auto first = status(text);
    EXPECT_EQ(first.image.width(), 128 * W + 1);
    // Offset 150 cells: still glyphs from the uncut work bitmap.
    const auto late = status(text, 150 * W);
    EXPECT_EQ(late.image.pixel(1, 0), cellColour(0, 2));
    EXPECT_FALSE(status(text, 200 * W + 1).RestartScroll);
    EXPECT_TRUE(status(text, 200 * W + 2).RestartScroll);
}

TEST_F(Fixture, MissingFontStillSizesTheImage)
{
    const auto r = BitmapTextPainter::Render(PaintTarget::STATBMP, "ABC", W, H, QImage(), 0, ctx);
    ASSERT_EQ(r.image.size(), QSize(16, 8));
    EXPECT_EQ(r.image.pixel(1, 0), bg(1, 0));
}

TEST(BitmapTextCounter, DigitsOnMagenta)
{
    const int W = 4, H = 6;
    QImage digits(10 * W, H, QImage::Format_RGB32);
    for (int i = 0; i < 10; ++i)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                digits.setPixel(i * W + x, y, qRgb(0, 20 * i, 9));
    PaintTextContext ctx;
    const auto r = BitmapTextPainter::Render(PaintTarget::NBMSGBMP, "12A", W, H, digits, 0, ctx);
    ASSERT_EQ(r.image.size(), QSize(3 * W + 1, H + 1));
    EXPECT_EQ(r.image.pixel(0, 0), M);
    EXPECT_EQ(r.image.pixel(0, H), M); // bottom-left: the see-through colour
    EXPECT_EQ(r.image.pixel(1, 0), qRgb(0, 20, 9));
    EXPECT_EQ(r.image.pixel(1 + W, 0), qRgb(0, 40, 9));
    // "A" reads cell 17, beyond the ten digits: nothing.
    EXPECT_EQ(r.image.pixel(1 + 2 * W, 0), M);
}

TEST(BitmapTextPainterFile, FontFileIsReloadedWhenItChanges)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("font.bmp").toStdString();
    QImage font(26 * 2, 8, QImage::Format_RGB32);
    font.fill(qRgb(1, 2, 3));
    ASSERT_TRUE(font.save(QString::fromStdString(path), "BMP"));

    BitmapTextPainter painter;
    PaintTextContext ctx;
    const QImage main(20, 20, QImage::Format_RGB32);
    ctx.MainBitmap = &main;
    EXPECT_EQ(painter.PaintText(PaintTarget::STATBMP, "A", 2, 2, path, 0, ctx).image.pixel(1, 0), qRgb(1, 2, 3));

    font.fill(qRgb(4, 5, 6));
    ASSERT_TRUE(font.save(QString::fromStdString(path), "BMP"));
    // Same size; make sure the stamp differs even on a coarse clock.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    EXPECT_EQ(painter.PaintText(PaintTarget::STATBMP, "A", 2, 2, path, 0, ctx).image.pixel(1, 0), qRgb(4, 5, 6));

    std::filesystem::remove(path);
    const auto gone = painter.PaintText(PaintTarget::STATBMP, "A", 2, 2, path, 0, ctx);
    EXPECT_NE(gone.image.pixel(1, 0), qRgb(4, 5, 6));
}

namespace {

// Fallback glyphs need the font system, hence an application. Cells large
// enough for an ideograph to be more than a blot.
struct Fallback : ::testing::Test {
    static void SetUpTestSuite() { EnsureQtApp<QGuiApplication>(); }

    const int W = 6, H = 12;
    QImage font = statusFont(W, H);
    QImage main = gradient(400, 100);
    PaintTextContext on {128, &main, QPoint(10, 20), true};
    PaintTextContext off {128, &main, QPoint(10, 20), false};

    PaintTextResult status(const std::string& text, const PaintTextContext& ctx, int offset = 0)
    {
        return BitmapTextPainter::Render(PaintTarget::STATBMP, text, W, H, font, offset, ctx);
    }
    QRgb bg(int x, int y) const { return qRgb(10 + x, 20 + y, 77); }
    bool ink(const QImage& img, int x, int y) const { return img.pixel(x, y) != bg(x, y); }
    int advance(const char* utf8) const
    {
        return QFontMetrics(BitmapTextPainter::StatusFallbackFont(H)).horizontalAdvance(QString::fromUtf8(utf8));
    }
};

const std::string kTeam = "Team \xE6\xB2\x92\xE4\xBF\xA1"; // "Team 沒信" in UTF-8

} // namespace

TEST_F(Fallback, IdeographsAreDrawnInPlaceAntialiasedInTheStatusInk)
{
    const auto bitmapOnly = status(kTeam, off);
    const auto mixed = status(kTeam, on);
    const int latin = 5 * W + 1; // "TEAM" and the blank
    const int a1 = advance("沒"), a2 = advance("信");
    ASSERT_GE(a1, H * 3 / 4); // a real ideograph, not a narrow box or nothing
    ASSERT_EQ(mixed.image.size(), QSize(latin + a1 + a2, H + 1));

    for (int y = 0; y <= H; ++y)
        for (int x = 0; x < latin; ++x)
            ASSERT_EQ(mixed.image.pixel(x, y), bitmapOnly.image.pixel(x, y)) << x << "," << y;

    // Each ideograph leaves ink in its own place: the status ink (give or
    // take the blending's rounding) where a stroke covers a pixel, and
    // between the background and the ink along the edges (antialiased),
    // never another colour.
    const QRgb inkColour = BitmapTextPainter::StatusInk(font, W, H);
    const auto between = [](int c, int a, int b) { return c >= std::min(a, b) - 1 && c <= std::max(a, b) + 1; };
    for (const auto& [from, to] : {std::pair{latin, latin + a1}, std::pair{latin + a1, latin + a1 + a2}}) {
        int full = 0, partial = 0;
        for (int y = 0; y <= H; ++y)
            for (int x = from; x < to; ++x) {
                const QRgb p = mixed.image.pixel(x, y), b = bg(x, y);
                if (p == b)
                    continue;
                ASSERT_TRUE(between(qRed(p), qRed(b), qRed(inkColour)) && between(qGreen(p), qGreen(b), qGreen(inkColour))
                            && between(qBlue(p), qBlue(b), qBlue(inkColour)))
                    << x << "," << y;
                const bool solid = std::abs(qRed(p) - qRed(inkColour)) <= 3 && std::abs(qGreen(p) - qGreen(inkColour)) <= 3
                                   && std::abs(qBlue(p) - qBlue(inkColour)) <= 3;
                ++(solid ? full : partial);
            }
        EXPECT_GT(full, 0) << from;
        EXPECT_GE(partial, H) << from;
    }
}

namespace {

const std::string kDense = "請建立使用一個有效的帳號"; // no bitmap glyph among them

// The first and last rows where `covered` holds for some pixel; {-1, -1}
// for none.
template <class Covered>
std::pair<int, int> inkedRows(const QImage& img, Covered covered)
{
    int first = -1, last = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (covered(img.pixel(x, y))) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
    return {first, last};
}

// Rows the face inks, drawn unclipped on a tall canvas: the height the
// status line must show whole.
int faceInkHeight(int h, qreal dpr)
{
    const QFont f = BitmapTextPainter::StatusFallbackFont(h, dpr);
    QImage tall(QFontMetrics(f).horizontalAdvance(QString::fromStdString(kDense)) + 8, 8 * f.pixelSize(),
                QImage::Format_RGB32);
    tall.fill(Qt::black);
    QPainter p(&tall);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(4, 4 * f.pixelSize(), QString::fromStdString(kDense));
    p.end();
    const auto [first, last] = inkedRows(tall, [](QRgb c) { return qRed(c) > 0; });
    return last - first + 1;
}

} // namespace

TEST_F(Fallback, IdeographsFillTheStatusAreaAtTheDevicePixelRatio)
{
    QImage white(400, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    for (const qreal dpr : {1.0, 2.0, 1.5})
        for (const int h : {7, 8, 12}) {
            SCOPED_TRACE(testing::Message() << "H " << h << " dpr " << dpr);
            PaintTextContext ctx {128, &white, QPoint(10, 20), true, dpr};
            const QImage hFont = statusFont(W, h);
            const auto r = BitmapTextPainter::Render(PaintTarget::STATBMP, kDense, W, h, hFont, 0, ctx);
            const int area = int(std::ceil((h + 1) * dpr));
            ASSERT_EQ(r.image.devicePixelRatio(), dpr);
            ASSERT_EQ(r.image.height(), area);
            EXPECT_EQ(r.image.deviceIndependentSize().toSize().height(), h + 1);
            // Any trace of the (dark) status ink on white.
            const auto [first, last] = inkedRows(r.image, [](QRgb c) { return qRed(c) < 255; });
            // Sized to the area: it fills it within a row at either end ...
            EXPECT_LE(first, int(dpr));
            EXPECT_GE(last, area - 1 - int(dpr));
            // ... and nothing of the face is cut off.
            EXPECT_EQ(last - first + 1, faceInkHeight(h, dpr));
        }
}

TEST_F(Fallback, AtTwiceTheRatioIdeographsHaveDetailAnUpscaleLacks)
{
    const int h = 8; // the shipped skins' cells
    PaintTextContext twice = on;
    twice.DevicePixelRatio = 2;
    const std::string text = "DEMO " + kDense;
    const auto one = BitmapTextPainter::Render(PaintTarget::STATBMP, text, W, h, statusFont(W, h), 0, on);
    const auto two = BitmapTextPainter::Render(PaintTarget::STATBMP, text, W, h, statusFont(W, h), 0, twice);
    ASSERT_EQ(two.image.devicePixelRatio(), 2.0);
    ASSERT_EQ(two.image.height(), 2 * (h + 1));

    // The skin's glyphs and the background keep their pixel art: each
    // pixel becomes a 2 x 2 block of the same colour.
    const int latin = 5 * W + 1;
    for (int y = 0; y < 2 * (h + 1); ++y)
        for (int x = 0; x < 2 * latin; ++x)
            ASSERT_EQ(two.image.pixel(x, y), one.image.pixel(x / 2, y / 2)) << x << "," << y;

    // The ideographs are drawn at the real resolution: many of their 2 x 2
    // blocks are not one colour, which a doubled 1x rendering never has.
    int inked = 0, detailed = 0;
    for (int y = 0; y + 1 < two.image.height(); y += 2)
        for (int x = 2 * latin; x + 1 < two.image.width(); x += 2) {
            const QRgb a = two.image.pixel(x, y), b = two.image.pixel(x + 1, y), c = two.image.pixel(x, y + 1),
                       d = two.image.pixel(x + 1, y + 1);
            const bool uniform = a == b && a == c && a == d;
            const QRgb back = qRgb(10 + x / 2, 20 + y / 2, 77);
            if (!uniform || a != back)
                ++inked;
            if (!uniform)
                ++detailed;
        }
    ASSERT_GT(inked, 100);
    EXPECT_GT(detailed, inked / 2);
}

TEST_F(Fallback, MixedTextMeasuresAsCellsPlusFontAdvancesAndScrollsByThem)
{
    const int h = 8;
    const std::string text = "Demo 2 封信";
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        PaintTextContext ctx = on;
        ctx.DevicePixelRatio = dpr;
        const QFontMetrics face(BitmapTextPainter::StatusFallbackFont(h, dpr));
        // An advance in window pixels: the face's own, at the device's
        // resolution, rounded up to a whole pixel.
        const auto adv = [&](const char* utf8) {
            return int(std::ceil(face.horizontalAdvance(QString::fromUtf8(utf8)) / dpr));
        };
        const int width = 7 * W + adv("封") + adv("信"); // "DEMO 2 " in cells
        // Square ideographs as high as the status area.
        EXPECT_GE(adv("封"), h);
        EXPECT_LE(adv("封"), h + 3);

        const QImage font = statusFont(W, h);
        const auto at = [&](int offset) {
            return BitmapTextPainter::Render(PaintTarget::STATBMP, text, W, h, font, offset, ctx);
        };
        const auto still = at(0);
        EXPECT_EQ(still.image.deviceIndependentSize().toSize(), QSize(width + 1, h + 1));
        EXPECT_FALSE(at(width + 1).RestartScroll);
        EXPECT_TRUE(at(width + 2).RestartScroll);

        // A tick moves everything one window pixel, dpr device pixels.
        for (const int offset : {1, 7 * W + 1}) {
            const auto moved = at(offset);
            const int shift = int(offset * dpr);
            for (int y = 0; y < still.image.height(); ++y)
                for (int x = 0; x + shift < still.image.width(); ++x) {
                    const QRgb back = qRgb(10 + int(x / dpr), 20 + int(y / dpr), 77);
                    const QRgb backThere = qRgb(10 + int((x + shift) / dpr), 20 + int(y / dpr), 77);
                    ASSERT_EQ(moved.image.pixel(x, y) != back, still.image.pixel(x + shift, y) != backThere)
                        << "offset " << offset << " at " << x << "," << y;
                }
        }
    }
}

TEST_F(Fallback, TextsWithOnlyBitmapGlyphsAndTheCounterAreUnchanged)
{
    for (const std::string text : {"Welcome to Mirla !", "Disconnected", "AB C9@'", ""}) {
        const auto a = status(text, off), b = status(text, on);
        EXPECT_EQ(a.image, b.image) << text;
        EXPECT_EQ(a.image.width(), int(text.size()) * W + 1) << text;
    }
    QImage digits(10 * W, H, QImage::Format_RGB32);
    digits.fill(qRgb(0, 90, 9));
    EXPECT_EQ(BitmapTextPainter::Render(PaintTarget::NBMSGBMP, kTeam, W, H, digits, 0, on).image,
              BitmapTextPainter::Render(PaintTarget::NBMSGBMP, kTeam, W, H, digits, 0, off).image);
}

TEST_F(Fallback, Big5AndAsciiWithoutGlyphsAreDrawnToo)
{
    // Big5 bytes decode to the same characters as their UTF-8 form.
    EXPECT_EQ(status("Team \xA8\x53\xAB\x48", on).image, status(kTeam, on).image);

    // "[" has no cell in the status font: drawn, and the "B" after it moves
    // right by its width instead of closing up.
    const auto r = status("A[B", on);
    const int bracket = advance("[");
    ASSERT_GT(bracket, 0);
    ASSERT_EQ(r.image.width(), 2 * W + bracket + 1);
    EXPECT_EQ(r.image.pixel(1 + W + bracket, 0), cellColour(0, 1));
    bool drawn = false;
    for (int y = 0; y < H; ++y)
        for (int x = 1 + W; x < 1 + W + bracket; ++x)
            drawn = drawn || ink(r.image, x, y);
    EXPECT_TRUE(drawn);
}

TEST_F(Fallback, ScrollingMovesIdeographsWithTheRestAndEndsAtTheDrawnWidth)
{
    const auto still = status(kTeam, on);
    const int drawn = still.image.width(); // drawn width + the left margin
    for (const int offset : {1, 2 * W, 5 * W + 3}) {
        const auto moved = status(kTeam, on, offset);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x + offset < drawn; ++x)
                ASSERT_EQ(ink(moved.image, x, y), ink(still.image, x + offset, y))
                    << "offset " << offset << " at " << x << "," << y;
    }
    EXPECT_FALSE(status(kTeam, on, drawn).RestartScroll);
    EXPECT_TRUE(status(kTeam, on, drawn + 1).RestartScroll);

    // MaxChar caps the shown width in cells, the pass still runs the whole
    // drawn width.
    PaintTextContext narrow = on;
    narrow.MaxChar = 3;
    EXPECT_EQ(status(kTeam, narrow).image.width(), 3 * W + 1);
    EXPECT_FALSE(status(kTeam, narrow, drawn).RestartScroll);
    EXPECT_TRUE(status(kTeam, narrow, drawn + 1).RestartScroll);
    narrow.MaxChar = 100;
    EXPECT_EQ(status(kTeam, narrow).image.width(), drawn);
}

TEST_F(Fallback, CachedPainterMatchesTheDirectRendering)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("font.bmp").toStdString();
    ASSERT_TRUE(font.save(QString::fromStdString(path), "BMP"));
    BitmapTextPainter painter;
    // Alternating texts, offsets, fallback choices and the counter between
    // them: a reused strip must never leak from one into another.
    const struct {
        std::string text;
        bool fallback;
        int offset;
    } steps[] = {{kTeam, true, 0}, {kTeam, true, 7}, {kTeam, false, 7}, {"AB", true, 3}, {kTeam, true, 9}};
    for (const auto& s : steps) {
        const PaintTextContext& ctx = s.fallback ? on : off;
        const auto got = painter.PaintText(PaintTarget::STATBMP, s.text, W, H, path, s.offset, ctx);
        const auto want = status(s.text, ctx, s.offset);
        EXPECT_EQ(got.image, want.image) << s.text << " " << s.fallback << " " << s.offset;
        EXPECT_EQ(got.RestartScroll, want.RestartScroll);
        painter.PaintText(PaintTarget::NBMSGBMP, "12", W, H, path, 0, on);
    }
}

TEST(StatusInk, MostFrequentColourOfTheGlyphCells)
{
    const int W = 4, H = 5;
    QImage ramp(26 * W, 3 * H + 1, QImage::Format_RGB32);
    ramp.fill(M);
    // "A" drawn with a two-shade ramp: more light pixels than dark ones.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ramp.setPixel(x, y, y < 3 ? qRgb(250, 200, 90) : qRgb(250, 150, 40));
    // Something outside every cell does not count.
    for (int x = 0; x < ramp.width(); ++x)
        ramp.setPixel(x, 2 * H, qRgb(1, 1, 1));
    EXPECT_EQ(BitmapTextPainter::StatusInk(ramp, W, H), qRgb(250, 200, 90));

    QImage blank(26 * W, 3 * H + 1, QImage::Format_RGB32);
    blank.fill(M);
    EXPECT_EQ(BitmapTextPainter::StatusInk(blank, W, H), qRgb(0, 0, 0));
    EXPECT_EQ(BitmapTextPainter::StatusInk(QImage(), W, H), qRgb(0, 0, 0));
}
