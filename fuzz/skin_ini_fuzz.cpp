// A skin folder's skin.ini: the input is written as skin.ini (and as the
// Mirla.ini whose window positions the load reads) of a scratch skin, which
// the loader then reads whole, pictures it names included; the about page's
// reading of the same file too.
#include "FuzzScratch.h"

#include "config/SkinInfo.h"
#include "skin/SkinLoader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// An 8 x 6 picture, 24 bits, with the magenta that outlines leave out and
// the inks a font picture holds, so region and glyph scans have work.
std::string SmallBmp()
{
    const int w = 8, h = 6, row = w * 3;  // a multiple of 4: no padding
    std::string b;
    const auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(char((v >> (8 * i)) & 0xFF));
    };
    b += "BM";
    put(54 + row * h, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(w, 4);
    put(h, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(row * h, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool magenta = (x + y) % 3 == 0;
            b.push_back(char(magenta ? 0xFF : 0x20 * x));  // blue
            b.push_back(char(magenta ? 0x00 : 0x10 * y));  // green
            b.push_back(char(0xFF));                       // red
        }
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string ini = FuzzScratch::Write("skin/skin.ini", text);
    const std::string settings = FuzzScratch::Write("Mirla.ini", text);
    // The seeds name these pictures, so the loads past the file checks and
    // the picture scans are reached too.
    static const std::string picture = SmallBmp();
    FuzzScratch::Write("skin/a.bmp", picture);
    FuzzScratch::Write("skin/b.bmp", std::string_view("BM", 2));

    SkinLoader loader;
    loader.setSkinPath(FuzzScratch::Dir() + "/skin");
    loader.setSettingsFile(settings);
    loader.LoadSkin();
    ReadSkinInfo(ini);
    return 0;
}
