/*
 * Checks RegionFromBitmap, which turns a picture into one-pixel-high runs of pixels that differ
 * from the key colour and also returns their union as a QRegion. The picture helper builds test
 * images from strings, one character per pixel. The cases cover run order, pictures with no key or
 * only key, a null image, tolerance, and a large number of runs.
 */
#include "skin/RegionFromBitmap.h"

#include <gtest/gtest.h>

namespace {

// The default key colour, which the loader treats as transparent.
const QRgb M = qRgb(255, 0, 255);

// Width comes from the first row, so every row must be at least that long.
QImage picture(const std::vector<std::string>& rows)
{
    // '#' visible, '.' magenta, 'n' near-magenta (254, 0, 255)
    QImage img(int(rows[0].size()), int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const char c = rows[y][x];
            img.setPixel(x, y, c == '.' ? M : c == 'n' ? qRgb(254, 0, 255) : qRgb(10, 20, 30));
        }
    return img;
}

} // namespace

// Runs go left to right within a row and rows go top to bottom. The all-key row 3 adds nothing.
// The near-magenta 'n' at (1, 4) stays visible, because the default key matches only exact
// magenta.
TEST(RegionFromBitmap, RunsInReadingOrder)
{
    const auto out = RegionFromBitmap(picture({
        "..##.#",
        "######",
        "#....#",
        "......",
        ".n..##",
    }));
    ASSERT_TRUE(out);
    const std::vector<QRect> want = {
        QRect(2, 0, 2, 1), QRect(5, 0, 1, 1),
        QRect(0, 1, 6, 1),
        QRect(0, 2, 1, 1), QRect(5, 2, 1, 1),
        QRect(1, 4, 1, 1), QRect(4, 4, 2, 1),
    };
    EXPECT_EQ(out->runs, want);
    QRegion expected;
    for (const QRect& r : want)
        expected += r;
    // An empty XOR means the region covers exactly the listed rectangles.
    EXPECT_TRUE((out->region ^ expected).isEmpty());
}

TEST(RegionFromBitmap, NoKeyGivesFullRowsAndAllKeyGivesNothing)
{
    const auto full = RegionFromBitmap(picture({"###", "###"}));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->runs, (std::vector<QRect> {QRect(0, 0, 3, 1), QRect(0, 1, 3, 1)}));

    const auto none = RegionFromBitmap(picture({"...", "..."}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->runs.empty());
    EXPECT_TRUE(none->region.isEmpty());

    // A null image gives an empty result instead of an empty region.
    EXPECT_FALSE(RegionFromBitmap(QImage()));
}

TEST(RegionFromBitmap, ToleranceWidensTheKeyUpwardsOnly)
{
    const QImage img = picture({"n.#"});
    // 254 is below the key's 255, so no tolerance makes it transparent.
    EXPECT_EQ(RegionFromBitmap(img, QColor(255, 0, 255), QColor(10, 10, 10))->runs,
              (std::vector<QRect> {QRect(0, 0, 1, 1), QRect(2, 0, 1, 1)}));
    // A key of 250 with tolerance 5 covers both 254 and 255.
    EXPECT_EQ(RegionFromBitmap(img, QColor(250, 0, 255), QColor(5, 0, 0))->runs,
              (std::vector<QRect> {QRect(2, 0, 1, 1)}));
}

TEST(RegionFromBitmap, ManyRunsGiveTheSameOutlineAsTheirUnion)
{
    // A checkerboard of 100 x 100 has 5000 runs.
    QImage img(100, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            img.setPixel(x, y, (x + y) % 2 ? M : qRgb(0, 0, 0));
    const auto out = RegionFromBitmap(img);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->runs.size(), 5000u);
    QRegion slow;
    for (const QRect& r : out->runs)
        slow += r;
    EXPECT_TRUE((out->region ^ slow).isEmpty());
    // (0, 0) is black, and (1, 0) is key, so that pixel is cut out.
    EXPECT_TRUE(out->region.contains(QPoint(0, 0)));
    EXPECT_FALSE(out->region.contains(QPoint(1, 0)));
}
