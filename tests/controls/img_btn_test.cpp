/*
 * Tests TImgBtn and the picture loading behind it. The fixture puts the button on a green-filled
 * parent, so see-through pixels show green in a grab of the parent. It also writes solid-colour
 * BMPs with a magenta top-left pixel into a temporary directory. Hover, press and release come
 * from events sent straight to the button, and SyncHover is tested by moving the real cursor.
 * Standalone tests cover KeyColourToAlpha and AutoTransparent, the file kinds each
 * ImageFileCache::Kind accepts, and, in a child process, that reading a bitmap maps no image
 * format plugin.
 */
#include "controls/TImgBtn.h"
#include "pixel_probe.h"
#include "qt_app.h"

#include <QCursor>
#include <QFile>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// The key colour: only pixels of exactly this value become see-through, so near-magenta stays.
const QRgb kMagenta = qRgb(255, 0, 255);

struct ImgBtnFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<QWidget> holder;
    QWidget* parentW = nullptr;
    TImgBtn* btn = nullptr;

    void SetUp() override
    {
        ensureQtApp();
        holder = std::make_unique<QWidget>();
        parentW = holder.get();
        parentW->resize(100, 100);
        // The green window fill shows through as (0, 128, 0) wherever the button is transparent or
        // absent.
        parentW->setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor(0, 128, 0));
        parentW->setPalette(pal);
        btn = new TImgBtn(parentW);
        parentW->show();
    }

    // Writes a w x h BMP of one colour with magenta at (0, 0) and returns its path. A failed save
    // fails the test through EXPECT, but the path is still returned.
    std::string picture(const char* name, int w, int h, QRgb colour)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        img.setPixel(0, 0, kMagenta);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path, "BMP"));
        return path.toStdString();
    }

    // Grabs the parent rather than the button, so pixels beyond the button, such as (30, 10), show
    // the parent's green.
    QImage shot() { return parentW->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    void enter()
    {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(btn, &e);
    }
    void mouse(QEvent::Type type)
    {
        // The held-buttons argument is LeftButton on press and none on release, as a real release
        // reports the buttons still down after it.
        QMouseEvent e(type, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(btn, &e);
    }
};

} // namespace

TEST_F(ImgBtnFixture, WithoutPictureItIsASilverBox)
{
    btn->setPicOff(dir.filePath("none.bmp").toStdString());
    // A missing file leaves a default 30 x 20 box with a black outline and a silver face.
    EXPECT_EQ(btn->size(), QSize(30, 20));
    const QImage img = shot();
    ExpectPixels(img, {
        {0, 0, qRgb(0, 0, 0)},
        {29, 19, qRgb(0, 0, 0)},
        {10, 10, qRgb(192, 192, 192)},
        {30, 10, qRgb(0, 128, 0)},
    });
}

TEST_F(ImgBtnFixture, ShowsPicOffSizedAndKeyedThenPicOnUnderTheMouse)
{
    btn->setPicOff(picture("off.bmp", 12, 8, qRgb(200, 0, 0)));
    // PicOn is smaller than PicOff (5 x 5 against 12 x 8). On hover, (8, 3) lies beyond PicOn and
    // shows green, while the button keeps PicOff's size.
    btn->setPicOn(picture("on.bmp", 5, 5, qRgb(0, 0, 200)));
    EXPECT_EQ(btn->size(), QSize(12, 8));
    QImage img = shot();
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 128, 0)); // magenta is see-through
    EXPECT_EQ(img.pixel(11, 7), qRgb(200, 0, 0));

    QSignalSpy entered(btn, &TImgBtn::mouseEnter);
    enter();
    EXPECT_TRUE(btn->isHovered());
    EXPECT_EQ(entered.count(), 1);
    img = shot();
    EXPECT_EQ(btn->size(), QSize(12, 8)); // the size stays PicOff's
    EXPECT_EQ(img.pixel(3, 3), qRgb(0, 0, 200));
    EXPECT_EQ(img.pixel(8, 3), qRgb(0, 128, 0));
}

TEST_F(ImgBtnFixture, HoverWithoutPicOnChangesNothing)
{
    btn->setPicOff(picture("off.bmp", 6, 6, qRgb(200, 0, 0)));
    // A missing PicOn leaves PicOff showing on hover.
    btn->setPicOn(dir.filePath("absent.bmp").toStdString());
    enter();
    EXPECT_EQ(shot().pixel(3, 3), qRgb(200, 0, 0));
}

TEST_F(ImgBtnFixture, ClickFiresAndDropsTheHoverUntilTheMouseReenters)
{
    btn->setPicOff(picture("off.bmp", 6, 6, qRgb(200, 0, 0)));
    btn->setPicOn(picture("on.bmp", 6, 6, qRgb(0, 0, 200)));
    QSignalSpy clicked(btn, &TImgBtn::clicked);
    enter();
    mouse(QEvent::MouseButtonPress);
    EXPECT_TRUE(btn->isPressed());
    mouse(QEvent::MouseButtonRelease);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(btn->isPressed());
    // After the click the button counts as not hovered although no leave came, so PicOff shows
    // again; a later leave still emits mouseLeave.
    EXPECT_FALSE(btn->isHovered());
    EXPECT_EQ(shot().pixel(3, 3), qRgb(200, 0, 0));

    QSignalSpy left(btn, &TImgBtn::mouseLeave);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(btn, &leave);
    EXPECT_EQ(left.count(), 1);
}

TEST_F(ImgBtnFixture, APictureReplacedOnDiskShowsAtTheNextPaint)
{
    const std::string path = picture("off.bmp", 6, 6, qRgb(200, 0, 0));
    btn->setPicOff(path);
    EXPECT_EQ(shot().pixel(3, 3), qRgb(200, 0, 0));
    picture("off.bmp", 6, 6, qRgb(0, 200, 0));
    // The file is rewritten under the same path, and its modification time is pushed 2 seconds
    // ahead so that a coarse file time still differs. The next shot must show the new colour
    // without setPicOff being called again.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    EXPECT_EQ(shot().pixel(3, 3), qRgb(0, 200, 0));
}

TEST(KeyColours, MagentaAndBottomLeftBecomeSeeThrough)
{
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(qRgb(255, 0, 255));
    img.setPixel(1, 0, qRgb(254, 0, 255));
    img.setPixel(0, 1, qRgb(9, 9, 9));
    img.setPixel(2, 1, qRgb(9, 9, 9));
    // KeyColourToAlpha clears alpha only on exact magenta.
    const QImage keyed = KeyColourToAlpha(img);
    EXPECT_EQ(qAlpha(keyed.pixel(0, 0)), 0);
    EXPECT_EQ(keyed.pixel(1, 0), qRgb(254, 0, 255)); // near-magenta stays
    EXPECT_EQ(keyed.pixel(0, 1), qRgb(9, 9, 9));
    // AutoTransparent keys on the bottom-left pixel's colour, here (9, 9, 9) from (0, 1), so (2,
    // 1) goes too while magenta stays opaque.
    const QImage automatic = AutoTransparent(img);
    EXPECT_EQ(qAlpha(automatic.pixel(0, 1)), 0);
    EXPECT_EQ(qAlpha(automatic.pixel(2, 1)), 0);
    EXPECT_EQ(automatic.pixel(0, 0), qRgb(255, 0, 255));
}

TEST(PictureLoaders, FormatFollowsTheKind)
{
    ensureQtApp();
    QTemporaryDir dir;
    QImage img(4, 3, QImage::Format_RGB32);
    img.fill(qRgb(10, 200, 30));
    const auto write = [&](const char* name, const char* format) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path, format)) << name;
        return path.toStdString();
    };
    // Qt writes no GIF: a 1x1 one by hand.
    const auto gif = [&](const char* name) {
        static const unsigned char bytes[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                              ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
        return path.toStdString();
    };
    using K = ImageFileCache::Kind;
    const struct {
        std::string path;
        K kind;
        bool loads;
    } cases[] = {
        {write("a.bmp", "BMP"), K::BmpOnly, true},
        {write("png-named.bmp", "PNG"), K::BmpOnly, false}, // the bitmap loader reads Windows bitmaps only
        {gif("gif-named.bmp"), K::BmpOnly, false},
        {gif("h.gif"), K::ByExtension, true},
        {write("b.BMP", "BMP"), K::ByExtension, true},
        {write("c.jpeg", "JPEG"), K::ByExtension, true},
        {write("d.jpg", "JPEG"), K::ByExtension, true},
        {write("e.ico", "ICO"), K::ByExtension, true},
        {write("f.png", "PNG"), K::ByExtension, false},     // not a picture kind of skins
        {write("g.wmf", "BMP"), K::ByExtension, false},     // metafiles: no loader here
        {write("bmp-named.jpg", "BMP"), K::ByExtension, false},
        {dir.filePath("missing.bmp").toStdString(), K::ByExtension, false},
        {write("png-named-any.bmp", "PNG"), K::AnyImage, true}, // a button reads what the file holds
        {gif("i.gif"), K::AnyImage, true},
        {write("j.jpg", "JPEG"), K::AnyImage, true},
        {"", K::AnyImage, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!ImageFileCache::load(c.path, c.kind).isNull(), c.loads) << c.path;
}

// Reads a skin bitmap as the skin loader, the picture loader and the buttons
// do; 0 when each reads it and no picture plugin was loaded for it.
int LoadBitmapAlone()
{
    ensureQtApp();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.bmp"));
    // Written by hand: Qt's writer asks the plugins too. 1x1, 24 bits.
    static const unsigned char bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0,
                                        0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0,
                                        0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 200, 10, 0};
    QFile f(path);
    // Exit codes keep the failures apart: 2 for a failed write, 3 for a failed load or unreadable
    // maps, and 4 for a mapped plugin.
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(bmp), sizeof bmp) != sizeof bmp)
        return 2;
    f.close();
    bool loaded = true;
    // Reads the same file through all three kinds; && short-circuits, so after a failing kind the
    // rest are skipped.
    for (const auto kind : {ImageFileCache::Kind::BmpOnly, ImageFileCache::Kind::ByExtension, ImageFileCache::Kind::AnyImage})
        loaded = loaded && !ImageFileCache::load(path.toStdString(), kind).isNull();
    // /proc/self/maps lists the files mapped into the process; a path containing /imageformats/
    // means an image format plugin was loaded.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!loaded || !maps.open(QIODevice::ReadOnly))
        return 3;
    return maps.readAll().contains("/imageformats/") ? 4 : 0;
}

// Skins are bitmaps: reading one must not load every picture plugin the
// system has (each stays mapped for the program's life).
TEST(PictureLoaders, ABitmapLoadsNoPicturePlugin)
{
    // A fresh process: the other tests here load plugins on purpose.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style re-runs the test binary for the child. _Exit ends it with the
    // function's result without running destructors, and only 0 passes.
    EXPECT_EXIT(std::_Exit(LoadBitmapAlone()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ImgBtnFixture, HoverFollowsThePointerWhenAPopupTookItAway)
{
    btn->setPicOff(picture("off.bmp", 6, 6, qRgb(200, 0, 0)));
    btn->setPicOn(picture("on.bmp", 6, 6, qRgb(0, 0, 200)));
    enter();
    ASSERT_TRUE(btn->isHovered());
    // A menu opened from the button closed with the pointer elsewhere: no
    // leave event came.
    QSignalSpy left(btn, &TImgBtn::mouseLeave);
    // (60, 60) is outside the 6 x 6 button, so SyncHover finds the pointer away, drops the hover
    // and emits mouseLeave once.
    QCursor::setPos(btn->mapToGlobal(QPoint(60, 60)));
    btn->SyncHover();
    EXPECT_FALSE(btn->isHovered());
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(shot().pixel(3, 3), qRgb(200, 0, 0));
    // Back over it, it lights again.
    QCursor::setPos(btn->mapToGlobal(QPoint(3, 3)));
    btn->SyncHover();
    EXPECT_TRUE(btn->isHovered());
}
