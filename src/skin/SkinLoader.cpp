/*
 * Fills the loader's SkinData from one skin.ini and then from Mirla.ini, in a fixed order:
 * background pictures, the four main buttons, the online picture, the mail flag, the bitmap fonts,
 * the viewer's values, and last the window positions and the main outline. Picture keys go through
 * CheckSkinFile, which keeps the first missing file's error text and lets the load go on. A value
 * that is not a number throws out of loadSteps, and LoadSkin turns any exception into false,
 * keeping what was written before it. The private value helper reads through skinIni_, which
 * points at loadSteps' local IniFile only while loadSteps runs.
 */
#include "skin/SkinLoader.h"

#include "config/IniFile.h"
#include "controls/ImageFileCache.h"
#include "skin/RegionFromBitmap.h"
#include "skin/SkinValues.h"

#include <filesystem>
#include <system_error>

const char* const SkinLoader::kInvalidSkin = "-Err :  Invalid SKIN.INI, check the bitmaps.";

void SkinLoader::setSkinPath(const std::string& path)
{
    skinPath_ = path;
    // The trailing "/" lets every file name be joined as skinPath_ + name; an empty path becomes
    // "/".
    if (skinPath_.empty() || skinPath_.back() != '/')
        skinPath_ += '/';
}

std::string SkinLoader::SkinFileError(const std::string& section, const std::string& key)
{
    // "\r" breaks the message into its lines.
    return std::string(kInvalidSkin) + "\rSection : " + section + "\r" + key + "=";
}

int SkinLoader::ClampToScreen(int value, int extent)
{
    // Out-of-range values reset to 0 rather than to the nearest edge: with extent 1024, 1100 gives
    // 0 and -5 gives 0, while exactly 1024 is kept.
    return (value < 0 || value > extent) ? 0 : value;
}

bool SkinLoader::CheckSkinFile(const std::string& path, const std::string& section, const std::string& key)
{
    std::error_code ec;
    // The error_code overload turns a filesystem error into false instead of an exception.
    if (!path.empty() && std::filesystem::is_regular_file(path, ec))
        return true;
    // LoadSkin never clears fatalError_, so an error from one load is still reported after a later
    // load until clearFatalError is called.
    if (fatalError_.empty())
        fatalError_ = SkinFileError(section, key);
    return false;
}

std::string SkinLoader::value(const char* section, const char* key, bool resolve) const
{
    // The skin folder goes to Find only for picture keys; numbers and texts get an empty view.
    const std::string_view resolveIn = resolve ? std::string_view(skinPath_) : std::string_view();
    return skinIni_->Find(section, key, resolveIn);
}

namespace {

// A BMP that exists but does not load leaves the previous bitmap.
void loadBitmapInto(QImage& target, const std::string& path)
{
    QImage img = ImageFileCache::load(path, ImageFileCache::Kind::BmpOnly);
    if (!img.isNull())
        target = img;
}

} // namespace

bool SkinLoader::LoadSkin()
{
    try {
        loadSteps();
        return true;
    } catch (const SkinConversionError&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

void SkinLoader::loadSteps()
{
    SkinData& d = data_;
    // One read of each file for the fifty-odd keys below.
    const IniFile skinIni(skinPath_ + "skin.ini");
    // Forget's destructor resets skinIni_ on every exit, normal or thrown, so no pointer to the
    // destroyed local IniFile outlives loadSteps.
    skinIni_ = &skinIni;
    struct Forget {
        const IniFile*& ini;
        ~Forget() { ini = nullptr; }
    } forget{skinIni_};

    // Background pictures.
    const std::string main = value("[background]", "main", true);
    // The main picture is loaded even when its check fails; a path that gives a null image keeps
    // the previous MainBitmap.
    CheckSkinFile(main, "[background]", "main");
    loadBitmapInto(d.MainBitmap, main);
    const std::string msg = value("[background]", "msgbkng", true);
    if (CheckSkinFile(msg, "[background]", "msgbkng"))
        loadBitmapInto(d.MsgBitmap, msg);

    // The four main-window buttons.
    struct ButtonKeys {
        const char* section;
        const char* normal;
        const char* select;
        SkinButton* button;
    };
    const ButtonKeys buttons[] = {
        {"[connect]", "cnxbtnnormal", "cnxbtnselect", &d.Connect},
        {"[disconnect]", "disbtnnormal", "disbtnselect", &d.Disconnect},
        {"[readmsg]", "readbtnnormal", "readbtnselect", &d.RefreshBtn},
        {"[mailclient]", "runmailnormal", "runmailselect", &d.MAIL},
    };
    // A picture that fails its check keeps the button's earlier picture; the position is read
    // whatever the pictures, e.g. "10, 20" gives left 10, top 20.
    for (const ButtonKeys& b : buttons) {
        const std::string normal = value(b.section, b.normal, true);
        if (CheckSkinFile(normal, b.section, b.normal))
            b.button->PicOff = normal;
        const std::string select = value(b.section, b.select, true);
        if (CheckSkinFile(select, b.section, b.select))
            b.button->PicOn = select;
        TraiteInt(value(b.section, "position"), b.button->position);
    }

    // Online picture.
    d.OnlineFile = value("[online]", "onlinebmp", true);
    // OfflineFile is read only when OnlineFile passed, and the position only when both passed;
    // OnlineFile itself is stored even when it is missing.
    if (CheckSkinFile(d.OnlineFile, "[online]", "onlinebmp")) {
        d.OfflineFile = value("[online]", "notonlinebmp", true);
        if (CheckSkinFile(d.OfflineFile, "[online]", "notonlinebmp"))
            TraiteInt(value("[online]", "position"), d.OnlinePos);
    }

    // Mail flag.
    d.GotMailFile = value("[youhavemail]", "gotmail", true);
    d.NoMailFile = value("[youhavemail]", "nomail", true);
    // The && stops at a missing gotmail, so nomail is then neither checked nor able to record its
    // own error.
    d.FlagReady = CheckSkinFile(d.GotMailFile, "[youhavemail]", "gotmail")
        && CheckSkinFile(d.NoMailFile, "[youhavemail]", "nomail");
    // The flag position is read whether or not FlagReady is set.
    TraiteInt(value("[youhavemail]", "position"), d.FlagPos);

    // Bitmap fonts; a missing font file just draws no glyphs.
    d.DigitFontFile = value("[nbmsg]", "nbmsgbmp", true);
    TraiteInt(value("[nbmsg]", "size"), d.DigitCell);
    TraiteInt(value("[nbmsg]", "position"), d.NbMsgPos);
    d.StatusFontFile = value("[status]", "fontbmp", true);
    TraiteInt(value("[status]", "size"), d.StatusCell);
    TraiteInt(value("[status]", "position"), d.StatPos);
    // MaxChar is passed twice, so "100" gives 100, "100, 50" gives 50, and an empty value gives 0,
    // which the next line turns back into 128.
    TraiteInt(value("[status]", "maxchar"), d.MaxChar, d.MaxChar);
    if (d.MaxChar == 0)
        d.MaxChar = 128;

    // The viewer.
    ViewerLayout& v = d.Viewer;
    const char* memo = "[memo_msgwindow]";
    // An empty value sets the field to 0, not to its default.
    TraiteInt(value(memo, "memo_x"), v.memo_x, v.memo_x);
    TraiteInt(value(memo, "memo_y"), v.memo_y, v.memo_y);
    TraiteInt(value(memo, "memo_width"), v.memo_width, v.memo_width);
    TraiteInt(value(memo, "memo_height"), v.memo_height, v.memo_height);
    const std::string colour = value(memo, "fontcolor");
    // An empty colour means black; a colour without two commas throws and ends the load here.
    v.fontcolor = colour.empty() ? QColor(0, 0, 0) : ParseSkinColour(colour);
    v.fontname = value(memo, "fontname");
    if (v.fontname.empty())
        v.fontname = "arial";
    v.fontstyle = value(memo, "fontstyle");
    const std::string size = value(memo, "fontsize");
    if (size.empty())
        v.fontsize = 7;
    else
        TraiteInt(size, v.fontsize, v.fontsize);
    struct ViewerKeys {
        const char* normal;
        const char* select;
        const char* pos;
        ViewerButton* button;
    };
    const ViewerKeys viewerButtons[] = {
        {"prevbtnnormal", "prevbtnselect", "prevbtnpos", &v.PrevBtn},
        {"nextbtnnormal", "nextbtnselect", "nextbtnpos", &v.NextBtn},
        {"replybtnnormal", "replybtnselect", "replybtnpos", &v.ReplyBtn},
        {"deletebtnnormal", "deletebtnselect", "deletebtnpos", &v.DeleteBtn},
        {"closebtnnormal", "closebtnselect", "closebtnpos", &v.ExitBtn},
    };
    // These pictures are not checked here; TMsgList checks them when it places the buttons.
    for (const ViewerKeys& b : viewerButtons) {
        b.button->normal = value(memo, b.normal, true);
        b.button->select = value(memo, b.select, true);
        TraiteInt(value(memo, b.pos), b.button->pos);
    }

    // Window positions from Mirla.ini (no section).
    const IniFile settings(settingsFile_);
    // No file name, no key or an empty value gives the fallback; "120, 80" gives 80 since n is
    // passed twice, and a non-number throws like a skin key.
    const auto setting = [&](const char* key, int fallback) {
        const std::string text = settingsFile_.empty() ? std::string() : settings.Find("", key);
        if (text.empty())
            return fallback;
        int n = fallback;
        TraiteInt(text, n, n);
        return n;
    };
    v.memo_posx = setting("memo_posx", 50);
    v.memo_posy = setting("memo_posy", 100);
    const int posx = setting("posx", 50);
    const int posy = setting("posy", 50);
    // E.g. posx 2000 on a 1920-wide screen places the window at x 0.
    d.MainPos = QPoint(ClampToScreen(posx, screen_.width()), ClampToScreen(posy, screen_.height()));

    // The window's outline; a missing picture gives no outline at all.
    const auto outline = RegionFromBitmap(d.MainBitmap);
    // When RegionFromBitmap gives nothing, MainRegion is reset, so a previous skin's outline does
    // not survive.
    d.MainRegion = outline ? std::optional<QRegion>(outline->region) : std::nullopt;
}
