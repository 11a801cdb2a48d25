#pragma once

// Writes small but complete skins for the window tests: every picture the
// skin format asks for, drawn here, so no binary files are committed.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>

namespace testskin {

inline void SaveBmp(const std::filesystem::path& path, int w, int h, QColor fill, bool magentaCorner = false)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    if (magentaCorner) {
        // Cut the top-left corner out of the outline.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4 - y; ++x)
                img.setPixelColor(x, y, QColor(255, 0, 255));
    }
    img.save(QString::fromStdString(path.string()), "BMP");
}

// A status font of cell W x H: three rows as the painter expects, each cell
// a filled block so glyphs are visible.
inline void SaveFont(const std::filesystem::path& path, int W, int H, int cells, int rows)
{
    QImage img(W * cells, rows == 1 ? H : 3 * H + 1, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255));
    QPainter p(&img);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cells; ++c)
            p.fillRect(c * W + 1, (r == 2 ? 2 * H + 1 : r * H) + 1, W - 2, H - 2, QColor(20, 20, 20));
    p.end();
    img.save(QString::fromStdString(path.string()), "BMP");
}

struct Options {
    int width = 200;
    int height = 60;
    std::string connectPosition = "10, 40";
    bool missingPicture = false;  // [online] onlinebmp names no file
    bool badValue = false;        // [status] position is not a number
    QColor background {40, 90, 160};
};

inline void Write(const std::filesystem::path& dir, const Options& o = {})
{
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    SaveBmp(dir / "main.bmp", o.width, o.height, o.background, true);
    SaveBmp(dir / "msg.bmp", 300, 200, QColor(230, 230, 230));
    for (const char* b : {"cnx", "dis", "read", "mail"}) {
        SaveBmp(dir / (std::string(b) + "0.bmp"), 16, 16, QColor(200, 200, 200));
        SaveBmp(dir / (std::string(b) + "1.bmp"), 16, 16, QColor(255, 255, 255));
    }
    SaveBmp(dir / "on.bmp", 8, 8, QColor(0, 200, 0));
    SaveBmp(dir / "off.bmp", 8, 8, QColor(200, 0, 0));
    SaveBmp(dir / "got.bmp", 12, 10, QColor(255, 220, 0));
    SaveBmp(dir / "no.bmp", 12, 10, QColor(120, 120, 120));
    SaveFont(dir / "font.bmp", 5, 7, 26, 3);
    SaveFont(dir / "digits.bmp", 6, 9, 10, 1);
    std::ofstream ini(dir / "skin.ini", std::ios::binary);
    ini << "[background]\r\nmain=main.bmp\r\nmsgbkng=msg.bmp\r\n"
        << "[connect]\r\ncnxbtnnormal=cnx0.bmp\r\ncnxbtnselect=cnx1.bmp\r\nposition=" << o.connectPosition << "\r\n"
        << "[disconnect]\r\ndisbtnnormal=dis0.bmp\r\ndisbtnselect=dis1.bmp\r\nposition=30,40\r\n"
        << "[readmsg]\r\nreadbtnnormal=read0.bmp\r\nreadbtnselect=read1.bmp\r\nposition=50,40\r\n"
        << "[mailclient]\r\nrunmailnormal=mail0.bmp\r\nrunmailselect=mail1.bmp\r\nposition=70,40\r\n"
        << "[online]\r\nonlinebmp=" << (o.missingPicture ? "gone.bmp" : "on.bmp")
        << "\r\nnotonlinebmp=off.bmp\r\nposition=180,5\r\n"
        << "[youhavemail]\r\ngotmail=got.bmp\r\nnomail=no.bmp\r\nposition=150,5\r\n"
        << "[nbmsg]\r\nnbmsgbmp=digits.bmp\r\nsize=6,9\r\nposition=120,5\r\n"
        << "[status]\r\nfontbmp=font.bmp\r\nsize=5,7\r\nposition=" << (o.badValue ? "x5,20" : "5,20")
        << "\r\nmaxchar=30\r\n";
}

} // namespace testskin
