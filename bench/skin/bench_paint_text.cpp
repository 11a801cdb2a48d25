// The status line is repainted at every scroller tick (up to 200 a second).
// Compares a tick that decodes the font file anew with one that reuses the
// decoded font (reloaded only when the file changes on disk), on a font the
// size of the shipped ones; then a Chinese text whose characters the font
// lacks, drawn with the system-font fallback: the painter draws such a text
// once and only shifts it per tick, the direct rendering lays out and draws
// its fallback glyphs at every tick; and the cached tick at device pixel
// ratio 2.
//
//   mirla-bench-paint_text [ticks]

#include "controls/ImageFileCache.h"
#include "skin/BitmapTextPainter.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 20000;

    QTemporaryDir dir;
    const std::string font = dir.filePath("font.bmp").toStdString();
    QImage glyphs(26 * 6, 25, QImage::Format_RGB32);
    glyphs.fill(qRgb(255, 0, 255));
    for (int x = 0; x < glyphs.width(); x += 2)
        for (int y = 0; y < glyphs.height(); y += 3)
            glyphs.setPixel(x, y, qRgb(255, 200, 80));
    glyphs.save(QString::fromStdString(font), "BMP");
    QImage main(260, 76, QImage::Format_RGB32);
    main.fill(qRgb(30, 40, 60));
    const PaintTextContext ctx {38, &main, QPoint(14, 51)};
    const std::string text = "Alice 12 messages (pop.example.com) waiting since 09:30";

    using Clock = std::chrono::steady_clock;
    // Offsets run through a pass of `period` pixels, again and again.
    const auto runFor = [&](int count, int period, auto&& tick) {
        const auto t0 = Clock::now();
        long sink = 0;
        for (int i = 0; i < count; ++i)
            sink += tick(i % period).image.width();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / count;
        return std::make_pair(us, sink);
    };
    const auto run = [&](auto&& tick) { return runFor(ticks, int(text.size()) * 6, tick); };
    const auto [reload, s1] = run([&](int offset) {
        const QImage f = ImageFileCache::load(font, ImageFileCache::Kind::BmpOnly);
        return BitmapTextPainter::Render(PaintTarget::STATBMP, text, 6, 8, f, offset, ctx);
    });
    BitmapTextPainter painter;
    const auto [cached, s2] = run([&](int offset) {
        return painter.PaintText(PaintTarget::STATBMP, text, 6, 8, font, offset, ctx);
    });
    const QImage preloaded = ImageFileCache::load(font, ImageFileCache::Kind::BmpOnly);
    const auto [drawOnly, s3] = run([&](int offset) {
        return BitmapTextPainter::Render(PaintTarget::STATBMP, text, 6, 8, preloaded, offset, ctx);
    });

    const std::string mixed = "Team \xE6\xB2\x92\xE4\xBF\xA1 3 \xE5\xB0\x81\xE4\xBF\xA1   "
                              "\xE7\xB8\xBD\xE8\xA8\x88 :  6\xE5\xB0\x81\xE9\x83\xB5\xE4\xBB\xB6";
    PaintTextContext fallbackCtx = ctx;
    fallbackCtx.StatusFallback = true;
    BitmapTextPainter fallbackPainter;
    const auto [mixedCached, s4] = runFor(ticks, 300, [&](int offset) {
        return fallbackPainter.PaintText(PaintTarget::STATBMP, mixed, 6, 8, font, offset, fallbackCtx);
    });
    // A HiDPI screen: the strip is drawn at twice the resolution, so a tick
    // composes four times the pixels.
    PaintTextContext hidpiCtx = fallbackCtx;
    hidpiCtx.DevicePixelRatio = 2;
    BitmapTextPainter hidpiPainter;
    const auto [mixedHidpi, s6] = runFor(ticks, 300, [&](int offset) {
        return hidpiPainter.PaintText(PaintTarget::STATBMP, mixed, 6, 8, font, offset, hidpiCtx);
    });
    const int slowTicks = std::max(1, ticks / 20);
    const auto [mixedDraw, s5] = runFor(slowTicks, 300, [&](int offset) {
        return BitmapTextPainter::Render(PaintTarget::STATBMP, mixed, 6, 8, preloaded, offset, fallbackCtx);
    });

    std::printf("ticks                     %d\n", ticks);
    std::printf("reload font every tick    %8.2f us/tick\n", reload);
    std::printf("painter (font, strip kept)%8.2f us/tick\n", cached);
    std::printf("drawing alone             %8.2f us/tick\n", drawOnly);
    std::printf("ratio reload / cached     %8.2f\n", reload / cached);
    std::printf("budget at 5 ms per tick   %8.2f %% of a tick (cached)\n", cached / 50.0);
    std::printf("Chinese, fallback, cached %8.2f us/tick\n", mixedCached);
    std::printf("Chinese, fallback, redrawn every tick %8.2f us/tick (%d ticks)\n", mixedDraw, slowTicks);
    std::printf("ratio fallback cached / Latin cached %5.2f\n", mixedCached / cached);
    std::printf("Chinese, fallback, cached, device pixel ratio 2 %8.2f us/tick (%5.2f %% of a 5 ms tick)\n",
                mixedHidpi, mixedHidpi / 50.0);
    return s1 == s2 && s2 == s3 && s4 > 0 && s5 > 0 && s6 > 0 ? 0 : 1;
}
