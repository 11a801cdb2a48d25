/*
 * Builds a throwaway skin folder in a temporary directory with small bitmaps, a complete skin.ini
 * and a settings file, then drives SkinLoader against changed copies of them. The cases pin down
 * how values are read and what happens when a load fails. Values are read as decimal, '$' hex and
 * '0x' hex, and file names are resolved against the skin folder. Section lookup borrows keys from
 * later sections. A missing picture is reported, while an unreadable number stops the load. The
 * loader keeps state between successive loads. The last test checks that loading does not change
 * how account settings are read.
 */
#include "config/ConfigFiles.h"
#include "skin/SkinLoader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE inside a void helper returns only from the helper on failure. The calling test goes
// on running.
void writeText(const QString& path, const std::string& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), qint64(text.size()));
}

void writeBmp(const QString& path, int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(path, "BMP"));
}

// Lines end in CRLF. memo_y uses '$' hex (16) and memo_height uses '0x' hex (100), and fontcolor
// has spaces around its commas. The file has no fontname or fontsize, and prevbtnselect names a
// file that does not exist. closebtnpos gives only one number, and maxchar 0 is read back as 128.
const char* const kFullIni =
    "; test skin\r\n"
    "skin_name = Test\r\n"
    "[background]\r\n"
    "main = main.bmp\r\n"
    "msgbkng = msg.bmp\r\n"
    "[connect]\r\n"
    "cnxbtnnormal = b.bmp\r\n"
    "cnxbtnselect = b2.bmp\r\n"
    "position = 1, 2\r\n"
    "[disconnect]\r\n"
    "disbtnnormal = b.bmp\r\n"
    "disbtnselect = b2.bmp\r\n"
    "position = 3,4\r\n"
    "[readmsg]\r\n"
    "readbtnnormal = b.bmp\r\n"
    "readbtnselect = b2.bmp\r\n"
    "position = 5,6\r\n"
    "[mailclient]\r\n"
    "runmailnormal = b.bmp\r\n"
    "runmailselect = b2.bmp\r\n"
    "position = 7,8\r\n"
    "[online]\r\n"
    "onlinebmp = on.bmp\r\n"
    "notonlinebmp = off.bmp\r\n"
    "position = 9,10\r\n"
    "[youhavemail]\r\n"
    "gotmail = got.bmp\r\n"
    "nomail = no.bmp\r\n"
    "position = 11,12\r\n"
    "[nbmsg]\r\n"
    "nbmsgbmp = digits.bmp\r\n"
    "size = 9, 13\r\n"
    "position = 13,14\r\n"
    "[status]\r\n"
    "fontbmp = font.bmp\r\n"
    "size = 5,7\r\n"
    "position = 15,16\r\n"
    "maxchar = 0\r\n"
    "[memo_msgwindow]\r\n"
    "memo_x = 20\r\n"
    "memo_y = $10\r\n"
    "memo_width = 200\r\n"
    "memo_height = 0x64\r\n"
    "fontcolor = 255 , 0 , 128\r\n"
    "fontstyle = Bold Italic\r\n"
    "prevbtnnormal = b.bmp\r\n"
    "prevbtnselect = missing.bmp\r\n"
    "prevbtnpos = 30,40\r\n"
    "closebtnpos = 50\r\n";

struct LoaderFixture : ::testing::Test {
    QTemporaryDir tmp;
    QString skinDir;
    std::string settings;
    SkinLoader loader;

    void SetUp() override
    {
        skinDir = tmp.filePath("skins/Test");
        ASSERT_TRUE(QDir().mkpath(skinDir));
        // Only the top-left pixel is key, so the expected outline is the rest of the first row
        // plus the two full rows below it.
        QImage main(6, 3, QImage::Format_RGB32);
        main.fill(qRgb(10, 20, 30));
        main.setPixel(0, 0, qRgb(255, 0, 255));
        ASSERT_TRUE(main.save(skinDir + "/main.bmp", "BMP"));
        writeBmp(skinDir + "/msg.bmp", 40, 30, qRgb(1, 1, 1));
        for (const char* name : {"b.bmp", "b2.bmp", "on.bmp", "off.bmp", "got.bmp", "no.bmp", "digits.bmp", "font.bmp"})
            writeBmp(skinDir + "/" + name, 4, 4, qRgb(2, 2, 2));
        writeIni(kFullIni);
        settings = tmp.filePath("Mirla.ini").toStdString();
        // posY 2000 is past the 768-pixel screen height, so it is clamped to 0. memo_posX feeds
        // the viewer's memo_posx.
        writeText(QString::fromStdString(settings), "current_skin = x\r\nposX = 100\r\nposY = 2000\r\nmemo_posX = 7\r\n");
        loader.setSkinPath(skinDir.toStdString()); // without the final "/"
        loader.setSettingsFile(settings);
        // The screen size used to clamp the window position from the settings file.
        loader.setScreenSize(QSize(1024, 768));
    }

    void writeIni(const std::string& text) { writeText(skinDir + "/skin.ini", text); }
    std::string inSkin(const char* name) const { return (skinDir + "/" + name).toStdString(); }
};

} // namespace

TEST_F(LoaderFixture, LoadsEveryKey)
{
    ASSERT_TRUE(loader.LoadSkin());
    EXPECT_EQ(loader.FatalError(), "");
    // SkinPath adds the trailing slash that setSkinPath was given without.
    EXPECT_EQ(loader.SkinPath(), skinDir.toStdString() + "/");
    const SkinData& d = loader.data();
    EXPECT_EQ(d.MainBitmap.size(), QSize(6, 3));
    EXPECT_EQ(d.MsgBitmap.size(), QSize(40, 30));
    EXPECT_EQ(d.Connect.PicOff, inSkin("b.bmp"));
    EXPECT_EQ(d.Connect.PicOn, inSkin("b2.bmp"));
    EXPECT_EQ(d.Connect.position, (SkinPair {1, 2}));
    EXPECT_EQ(d.Disconnect.position, (SkinPair {3, 4}));
    EXPECT_EQ(d.RefreshBtn.position, (SkinPair {5, 6}));
    EXPECT_EQ(d.MAIL.position, (SkinPair {7, 8}));
    EXPECT_EQ(d.OnlineFile, inSkin("on.bmp"));
    EXPECT_EQ(d.OfflineFile, inSkin("off.bmp"));
    EXPECT_EQ(d.OnlinePos, (SkinPair {9, 10}));
    EXPECT_EQ(d.GotMailFile, inSkin("got.bmp"));
    EXPECT_EQ(d.NoMailFile, inSkin("no.bmp"));
    EXPECT_TRUE(d.FlagReady);
    EXPECT_EQ(d.FlagPos, (SkinPair {11, 12}));
    EXPECT_EQ(d.DigitFontFile, inSkin("digits.bmp"));
    EXPECT_EQ(d.DigitCell, (SkinPair {9, 13}));
    EXPECT_EQ(d.NbMsgPos, (SkinPair {13, 14}));
    EXPECT_EQ(d.StatusFontFile, inSkin("font.bmp"));
    EXPECT_EQ(d.StatusCell, (SkinPair {5, 7}));
    EXPECT_EQ(d.StatPos, (SkinPair {15, 16}));
    // A maxchar of 0 comes back as 128.
    EXPECT_EQ(d.MaxChar, 128);

    const ViewerLayout& v = d.Viewer;
    EXPECT_EQ(v.memo_x, 20);
    EXPECT_EQ(v.memo_y, 16);
    EXPECT_EQ(v.memo_width, 200);
    EXPECT_EQ(v.memo_height, 100);
    EXPECT_EQ(v.fontcolor, QColor(255, 0, 128));
    // Missing from the ini, so fontname and fontsize take the values arial and 7.
    EXPECT_EQ(v.fontname, "arial");
    EXPECT_TRUE(v.isBold());
    EXPECT_TRUE(v.isItalic());
    EXPECT_EQ(v.fontsize, 7);
    EXPECT_EQ(v.PrevBtn.normal, inSkin("b.bmp"));
    EXPECT_EQ(v.PrevBtn.select, "missing.bmp"); // not checked: kept as written
    EXPECT_EQ(v.PrevBtn.pos, (SkinPair {30, 40}));
    // NextBtn has no keys at all, so its path is empty and its position is {0, 0}.
    EXPECT_EQ(v.NextBtn.normal, "");
    EXPECT_EQ(v.NextBtn.pos, (SkinPair {0, 0}));
    // A single number sets x, and y stays 0.
    EXPECT_EQ(v.ExitBtn.pos, (SkinPair {50, 0}));
    EXPECT_EQ(v.memo_posx, 7);
    EXPECT_EQ(v.memo_posy, 100);

    EXPECT_EQ(d.MainPos, QPoint(100, 0)); // posY beyond the screen height
    ASSERT_TRUE(d.MainRegion);
    EXPECT_TRUE((*d.MainRegion ^ (QRegion(1, 0, 5, 1) + QRegion(0, 1, 6, 2))).isEmpty());
}

TEST_F(LoaderFixture, PositionIsBorrowedFromALaterSection)
{
    std::string ini = kFullIni;
    // 17 is the length of the position line including its CRLF. Without it, the lookup finds
    // [disconnect]'s "position = 3,4".
    ini.replace(ini.find("position = 1, 2\r\n"), 17, "");
    writeIni(ini);
    ASSERT_TRUE(loader.LoadSkin());
    EXPECT_EQ(loader.data().Connect.position, (SkinPair {3, 4}));
}

TEST_F(LoaderFixture, HeadersMatchInAnyCaseButNotWithBlanks)
{
    std::string ini = kFullIni;
    ini.replace(ini.find("[background]"), 12, "[BackGround]");
    writeIni(ini);
    ASSERT_TRUE(loader.LoadSkin());
    EXPECT_EQ(loader.FatalError(), "");

    // A leading blank stops the header from matching. The main key is then not found, and the
    // error names it with an empty value.
    ini.replace(ini.find("[BackGround]"), 12, " [background]");
    writeIni(ini);
    // A new loader with no settings file or screen size, so nothing is left over from the first
    // load.
    SkinLoader fresh;
    fresh.setSkinPath(skinDir.toStdString());
    EXPECT_TRUE(fresh.LoadSkin()); // a missing picture is reported, not a conversion failure
    EXPECT_EQ(fresh.FatalError(),
              "-Err :  Invalid SKIN.INI, check the bitmaps.\rSection : [background]\rmain=");
    EXPECT_TRUE(fresh.data().MainBitmap.isNull());
    EXPECT_FALSE(fresh.data().MainRegion);
}

TEST_F(LoaderFixture, AbsolutePathsAreUsedAsWritten)
{
    const QString elsewhere = tmp.filePath("other.bmp");
    writeBmp(elsewhere, 8, 9, qRgb(3, 3, 3));
    std::string ini = kFullIni;
    ini.replace(ini.find("main = main.bmp"), 15, "main = " + elsewhere.toStdString());
    writeIni(ini);
    ASSERT_TRUE(loader.LoadSkin());
    EXPECT_EQ(loader.data().MainBitmap.size(), QSize(8, 9));
}

TEST_F(LoaderFixture, ASecondSkinKeepsWhatItDoesNotSay)
{
    ASSERT_TRUE(loader.LoadSkin());
    std::string ini = kFullIni;
    // Only the x value is given, so y keeps 2 from the previous load. The trailing blanks are
    // accepted.
    ini.replace(ini.find("position = 1, 2"), 15, "position = 44  ");
    ini.replace(ini.find("maxchar = 0"), 11, "maxchar = 9");
    writeIni(ini);
    ASSERT_TRUE(loader.LoadSkin());
    EXPECT_EQ(loader.data().Connect.position, (SkinPair {44, 2}));
    EXPECT_EQ(loader.data().MaxChar, 9);
}

TEST_F(LoaderFixture, UnreadableNumberStopsTheLoadKeepingEarlierValues)
{
    std::string ini = kFullIni;
    // A blank before the comma makes "5 ,7" unreadable, whereas the blanks after the comma in "1,
    // 2" are accepted.
    ini.replace(ini.find("size = 5,7"), 10, "size = 5 ,7");
    writeIni(ini);
    // Preset so the test can show the failing key leaves the value untouched.
    loader.data().StatusCell = {1, 1};
    EXPECT_FALSE(loader.LoadSkin());
    EXPECT_EQ(loader.data().NbMsgPos, (SkinPair {13, 14})); // read before
    EXPECT_EQ(loader.data().StatusFontFile, inSkin("font.bmp"));
    EXPECT_EQ(loader.data().StatusCell, (SkinPair {1, 1}));  // the failing value
    EXPECT_EQ(loader.data().StatPos, (SkinPair {0, 0}));     // never reached


    std::string noBlue = kFullIni;
    noBlue.replace(noBlue.find("fontcolor = 255 , 0 , 128"), 25, "fontcolor = 255, 0");
    // A colour with only two parts also fails the load.
    writeIni(noBlue);
    EXPECT_FALSE(loader.LoadSkin());

    writeIni(kFullIni);
    // A non-numeric position in the settings file fails the load too, even with a valid skin.ini.
    writeText(QString::fromStdString(settings), "posX = left\r\n");
    EXPECT_FALSE(loader.LoadSkin());
}

// Two pictures are missing, but only the first one checked, in [online], is named. The position
// after it is not read, and FlagReady stays false.
TEST_F(LoaderFixture, MissingPicturesAreReportedOnce)
{
    QFile::remove(skinDir + "/off.bmp");
    QFile::remove(skinDir + "/got.bmp");
    EXPECT_TRUE(loader.LoadSkin());
    EXPECT_EQ(loader.FatalError(),
              "-Err :  Invalid SKIN.INI, check the bitmaps.\rSection : [online]\rnotonlinebmp=");
    EXPECT_FALSE(loader.data().FlagReady);
    EXPECT_EQ(loader.data().OnlinePos, (SkinPair {0, 0})); // not read after the failed check
}

TEST_F(LoaderFixture, BrokenBitmapKeepsThePreviousOne)
{
    ASSERT_TRUE(loader.LoadSkin());
    // The file still exists but does not decode, so the load succeeds without an error and the old
    // bitmap stays.
    writeText(skinDir + "/main.bmp", "not a bitmap");
    ASSERT_TRUE(loader.LoadSkin());
    EXPECT_EQ(loader.FatalError(), "");
    EXPECT_EQ(loader.data().MainBitmap.size(), QSize(6, 3));
}

// An all-key main picture still yields a region, but an empty one, unlike a failed load, which
// leaves none.
TEST_F(LoaderFixture, AllKeyMainPictureGivesAnEmptyOutline)
{
    writeBmp(skinDir + "/main.bmp", 5, 5, qRgb(255, 0, 255));
    ASSERT_TRUE(loader.LoadSkin());
    ASSERT_TRUE(loader.data().MainRegion);
    EXPECT_TRUE(loader.data().MainRegion->isEmpty());
}

// Values from 0 to the screen size inclusive are kept, and anything outside that range becomes 0.
TEST(SkinLoaderStatic, ClampToScreen)
{
    EXPECT_EQ(SkinLoader::ClampToScreen(-1, 800), 0);
    EXPECT_EQ(SkinLoader::ClampToScreen(0, 800), 0);
    EXPECT_EQ(SkinLoader::ClampToScreen(800, 800), 800);
    EXPECT_EQ(SkinLoader::ClampToScreen(801, 800), 0);
}

TEST_F(LoaderFixture, LoadingASkinDoesNotChangeWhatSettingsReadsGive)
{
    // A signature named like a file of the skin folder.
    writeText(skinDir + "/sig.txt", "-- \r\nJoe\r\n");
    writeText(tmp.filePath("Accounts.ini"),
              "[Account1]\r\nacc_name = home\r\nuser_name = joe\r\nauth_sign =sig.txt\r\n");
    // Reads the accounts fresh each time, so a change made by the loader to how relative names
    // resolve would show up in auth_sign.
    const auto signature = [&] {
        TAccountList accounts;
        Settings s;
        EXPECT_TRUE(ReadAccounts(tmp.path().toStdString(), accounts, s));
        return accounts.Empty() ? std::string("(no account)") : accounts.ObjectAt(0)->auth_sign;
    };
    EXPECT_EQ(signature(), "sig.txt");
    ASSERT_TRUE(loader.LoadSkin());
    EXPECT_EQ(loader.data().OnlineFile, inSkin("on.bmp")); // the skin's own files still resolve
    // The account still reports the bare name written in Accounts.ini, not a path in the skin
    // folder.
    EXPECT_EQ(signature(), "sig.txt");
}
