#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <string>

// Skin pictures are read "from disk at every repaint" and a replaced file must
// show at the next paint. Decoding a bitmap at every scroller tick is wasteful,
// so the decoded image is kept and reused while the file's path, modification
// time and size stay the same; any change on disk makes the next get() reload.
class ImageFileCache
{
public:
    enum class Kind {
        AnyImage,   // whatever format Qt recognises from the content
        BmpOnly,    // the Windows bitmap loader of the skin format
        ByExtension // the picture loader: bmp, ico, gif, jpg, jpeg by extension
    };

    explicit ImageFileCache(Kind kind = Kind::AnyImage);

    // The decoded picture of `path`, or a null image when the file is missing
    // or does not load.
    const QImage& get(const std::string& path);

    // Loads without caching; the same rules as get().
    static QImage load(const std::string& path, Kind kind);

    // Qt's file name for a byte path (UTF-8, as the settings are).
    static QString toQString(const std::string& path);

private:
    Kind kind_;
    std::string path_;
    std::int64_t mtimeNs_ = -1;
    std::int64_t size_ = -1;
    bool exists_ = false;
    QImage image_;
};

// Magenta (255, 0, 255) is the key colour of every skin picture.
QImage KeyColourToAlpha(const QImage& src);

// Pixels of exactly `key` become see-through.
QImage KeyToAlpha(const QImage& src, QRgb key);

// A picture's automatic transparent colour is its bottom-left pixel (menu
// icons, transparent images).
QImage AutoTransparent(const QImage& src);
