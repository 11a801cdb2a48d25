#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <initializer_list>

// Looks at rendered controls: a widget's pixels as RGB32, and the bounding
// box of the pixels in an area that differ from its background (the "ink"
// of text and glyphs).
inline QImage Shot(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QRect InkBox(const QImage& img, QRect area, const std::function<bool(QRgb)>& isInk)
{
    area = area.intersected(img.rect());
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (isInk(img.pixel(x, y)))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

inline QRect InkBox(const QImage& img, QRect area, QRgb background)
{
    return InkBox(img, area, [background](QRgb c) { return c != background; });
}

// Darkest pixel (sum of the channels) in an area.
inline int Darkest(const QImage& img, QRect area)
{
    area = area.intersected(img.rect());
    int dark = 3 * 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            dark = std::min(dark, qRed(c) + qGreen(c) + qBlue(c));
        }
    return dark;
}

// One expected pixel of a rendered control; a style's look is a table of
// them, checked in one call that names the place of every mismatch.
template <class Colour>
struct PixelAt {
    int x, y;
    Colour colour;
};

inline void ExpectPixels(const QImage& img, std::initializer_list<PixelAt<QRgb>> table)
{
    for (const PixelAt<QRgb>& p : table)
        EXPECT_EQ(img.pixel(p.x, p.y), p.colour) << "at (" << p.x << ", " << p.y << ")";
}

// The same, compared as colours (for palettes given as QColor).
inline void ExpectPixelColours(const QImage& img, std::initializer_list<PixelAt<QColor>> table)
{
    for (const PixelAt<QColor>& p : table)
        EXPECT_EQ(QColor(img.pixel(p.x, p.y)), p.colour) << "at (" << p.x << ", " << p.y << ")";
}
