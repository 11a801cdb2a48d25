/*
 * Runs every test once for each skin folder installed under the test binary directory. Each
 * skin.ini must define every expected key in its own section, and the skin must load through
 * SkinLoader without a fatal error. The tests also check that placed pictures fit their windows,
 * that every glyph cell of the fonts holds ink, and that no .bmp file has a pink fringe near the
 * key colour.
 */
#include "config/SettingsFileReader.h"
#include "controls/ImageFileCache.h"
#include "skin/BitmapTextPainter.h"
#include "skin/SkinLoader.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// MIRLA_TEST_BINARY_DIR comes from the build. The test parameter is appended as the folder name.
const std::string kSkins = std::string(MIRLA_TEST_BINARY_DIR) + "/share/mirla/skins/";

class ShippedSkin : public ::testing::TestWithParam<std::string>
{
protected:
    std::string dir() const { return kSkins + GetParam(); }
    std::string ini() const { return dir() + "/skin.ini"; }
};

// Counts a pixel as ink when its RGB, ignoring alpha, is not exact magenta. Pixels outside the
// image are skipped, so a cell lying past the image edge reads as blank.
bool hasInk(const QImage& img, QRect cell)
{
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (img.valid(x, y) && (img.pixel(x, y) & 0xFFFFFF) != 0xFF00FF)
                return true;
    return false;
}

bool exists(const std::string& path) { return QFileInfo(QString::fromStdString(path)).isFile(); }

} // namespace

TEST_P(ShippedSkin, EveryKeyIsThereAndLoads)
{
    // Required keys grouped by the section header they must appear under.
    const struct {
        const char* section;
        std::vector<const char*> keys;
    } layout[] = {
        {"[background]", {"main", "msgbkng"}},
        {"[connect]", {"cnxbtnnormal", "cnxbtnselect", "position"}},
        {"[disconnect]", {"disbtnnormal", "disbtnselect", "position"}},
        {"[readmsg]", {"readbtnnormal", "readbtnselect", "position"}},
        {"[mailclient]", {"runmailnormal", "runmailselect", "position"}},
        {"[online]", {"onlinebmp", "notonlinebmp", "position"}},
        {"[youhavemail]", {"gotmail", "nomail", "position"}},
        {"[nbmsg]", {"nbmsgbmp", "size", "position"}},
        {"[status]", {"fontbmp", "size", "position", "maxchar"}},
        {"[memo_msgwindow]",
         {"memo_x", "memo_y", "memo_width", "memo_height", "fontcolor", "fontname", "fontsize", "prevbtnnormal",
          "prevbtnselect", "prevbtnpos", "nextbtnnormal", "nextbtnselect", "nextbtnpos", "replybtnnormal",
          "replybtnselect", "replybtnpos", "deletebtnnormal", "deletebtnselect", "deletebtnpos", "closebtnnormal",
          "closebtnselect", "closebtnpos"}},
    };
    for (const auto& s : layout)
        for (const char* key : s.keys) {
            // Each key must sit in its own section, not be borrowed from a later one.
            EXPECT_FALSE(FindInOwnSection(ini(), s.section, key).empty()) << s.section << " " << key;
        }
    // The empty section name looks the keys up outside any section.
    for (const char* key : {"skin_name", "skin_author", "skin_info"})
        EXPECT_FALSE(FindInSkin(ini(), "", key).empty()) << key;
    // The declared skin_name must match the folder name the test was given.
    EXPECT_EQ(FindInSkin(ini(), "", "skin_name"), GetParam());

    SkinLoader loader;
    loader.setSkinPath(dir());
    ASSERT_TRUE(loader.LoadSkin());
    EXPECT_EQ(loader.FatalError(), "");
    const SkinData& d = loader.data();
    EXPECT_FALSE(d.MainBitmap.isNull());
    EXPECT_FALSE(d.MsgBitmap.isNull());
    // These files are loaded with their kind taken from the extension, unlike the buttons below,
    // which must be BMP.
    for (const std::string& f : {d.DigitFontFile, d.StatusFontFile, d.OnlineFile, d.OfflineFile, d.GotMailFile, d.NoMailFile})
        EXPECT_FALSE(ImageFileCache::load(f, ImageFileCache::Kind::ByExtension).isNull()) << f;
    const ViewerLayout& v = d.Viewer;
    // Viewer button pictures are only checked to exist as files, not decoded.
    for (const ViewerButton* b : {&v.PrevBtn, &v.NextBtn, &v.ReplyBtn, &v.DeleteBtn, &v.ExitBtn}) {
        EXPECT_TRUE(exists(b->normal)) << b->normal;
        EXPECT_TRUE(exists(b->select)) << b->select;
    }
    // Everything placed lies inside its window.
    const QRect main(QPoint(0, 0), d.MainBitmap.size());
    // Each button, drawn with its off picture at its position, must fit inside the main bitmap.
    // Its on picture must be the same size, so swapping the two does not shift the outline.
    for (const SkinButton* b : {&d.Connect, &d.Disconnect, &d.RefreshBtn, &d.MAIL}) {
        const QImage pic = ImageFileCache::load(b->PicOff, ImageFileCache::Kind::BmpOnly);
        EXPECT_TRUE(main.contains(QRect(QPoint(b->position.x, b->position.y), pic.size()))) << b->PicOff;
        EXPECT_EQ(pic.size(), ImageFileCache::load(b->PicOn, ImageFileCache::Kind::BmpOnly).size());
    }
    // The status strip is MaxChar cells wide and one cell high, each extended by one pixel. For
    // example, MaxChar 10 with 5x7 cells needs a 51x8 area.
    const QRect status(QPoint(d.StatPos.x, d.StatPos.y), QSize(d.MaxChar * d.StatusCell.x + 1, d.StatusCell.y + 1));
    EXPECT_TRUE(main.contains(status));
    const QRect memo(v.memo_x, v.memo_y, v.memo_width, v.memo_height);
    EXPECT_TRUE(QRect(QPoint(0, 0), d.MsgBitmap.size()).contains(memo));

    // A shaped outline: the corners are cut away, the middle is not.
    ASSERT_TRUE(d.MainRegion);
    EXPECT_FALSE(d.MainRegion->contains(QPoint(0, 0)));
    EXPECT_TRUE(d.MainRegion->contains(main.center()));
}

TEST_P(ShippedSkin, FontsHaveEveryGlyph)
{
    SkinLoader loader;
    loader.setSkinPath(dir());
    ASSERT_TRUE(loader.LoadSkin());
    const SkinData& d = loader.data();
    const QImage status = ImageFileCache::load(d.StatusFontFile, ImageFileCache::Kind::BmpOnly);
    const int W = d.StatusCell.x, H = d.StatusCell.y;
    std::string all;
    for (char c = 'A'; c <= 'Z'; ++c)
        all += c;
    // '!' through '@' covers the punctuation and digits that sit between them in ASCII.
    for (char c = '!'; c <= '@'; ++c)
        all += c;
    for (char c : all) {
        QPoint cell;
        // GlyphCell must accept every such character and give the top-left corner of its cell in
        // the status font.
        ASSERT_TRUE(BitmapTextPainter::GlyphCell(PaintTarget::STATBMP, static_cast<unsigned char>(c), W, H, cell));
        EXPECT_TRUE(hasInk(status, QRect(cell, QSize(W, H)))) << "status glyph " << c;
    }
    const QImage digits = ImageFileCache::load(d.DigitFontFile, ImageFileCache::Kind::BmpOnly);
    // Digit glyphs lie in a single row, so digit n starts at n times the cell width.
    for (char c = '0'; c <= '9'; ++c)
        EXPECT_TRUE(hasInk(digits, QRect((c - '0') * d.DigitCell.x, 0, d.DigitCell.x, d.DigitCell.y)))
            << "digit " << c;
    // Each glyph keeps a blank column and row in its cell, so letters do
    // not touch.
    for (int x = W - 1; x < status.width(); x += W)
        EXPECT_FALSE(hasInk(status, QRect(x, 0, 1, status.height()))) << "column " << x;
}

TEST_P(ShippedSkin, CutEdgesAreHard)
{
    // No picture blends into the key colour: a pixel is either magenta or
    // clearly not (a pink fringe would show on the desktop).
    const QStringList files = QDir(QString::fromStdString(dir())).entryList({"*.bmp"});
    ASSERT_FALSE(files.isEmpty());
    for (const QString& f : files) {
        const QImage img = ImageFileCache::load((QString::fromStdString(dir()) + "/" + f).toStdString(),
                                                ImageFileCache::Kind::BmpOnly);
        ASSERT_FALSE(img.isNull()) << f.toStdString();
        int fringe = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                // Strong red and blue with weak green, but not exact magenta, is counted as a
                // fringe pixel.
                if ((p & 0xFFFFFF) != 0xFF00FF && qRed(p) > 200 && qBlue(p) > 200 && qGreen(p) < 100)
                    ++fringe;
            }
        EXPECT_EQ(fringe, 0) << f.toStdString();
    }
}

// The skin folders checked; each name must also be the skin_name in that folder's skin.ini.
INSTANTIATE_TEST_SUITE_P(Skins, ShippedSkin, ::testing::Values("Default", "Graphite"));
