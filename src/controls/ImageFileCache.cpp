#include "controls/ImageFileCache.h"

#include <QFileInfo>
#include <QImageReader>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace {

struct FileStamp {
    bool exists = false;
    std::int64_t mtimeNs = -1;
    std::int64_t size = -1;
};

FileStamp stampOf(const std::string& path)
{
    FileStamp s;
    if (path.empty())
        return s;
    std::error_code ec;
    const std::filesystem::path p(path);
    if (!std::filesystem::is_regular_file(p, ec) || ec)
        return s;
    const auto t = std::filesystem::last_write_time(p, ec);
    if (ec)
        return s;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec)
        return s;
    s.exists = true;
    s.mtimeNs = std::int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
    s.size = std::int64_t(size);
    return s;
}

} // namespace

ImageFileCache::ImageFileCache(Kind kind) : kind_(kind) {}

QString ImageFileCache::toQString(const std::string& path)
{
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

QImage ImageFileCache::load(const std::string& path, Kind kind)
{
    if (path.empty())
        return {};
    const QString file = toQString(path);
    if (!QFileInfo(file).isFile())
        return {};
    // A named format is read by its own loader only: left to guess, Qt
    // loads every picture plugin the system has to ask each whether it
    // knows the file (a GIF named .bmp would load), and they all stay
    // mapped for the program's life.
    const auto read = [&file](const char* format) {
        QImageReader reader(file, format);
        reader.setAutoDetectImageFormat(false);
        return reader.read();
    };
    QImage img;
    switch (kind) {
    case Kind::AnyImage: {
        // Most pictures are what their name says; only one that is not is
        // left to the guessing.
        const QByteArray suffix = QFileInfo(file).suffix().toLower().toLatin1();
        if (!suffix.isEmpty())
            img = read(suffix.constData());
        if (img.isNull())
            img.load(file);
        break;
    }
    case Kind::BmpOnly:
        img = read("BMP");
        break;
    case Kind::ByExtension: {
        const QString ext = QFileInfo(file).suffix().toLower();
        // wmf and emf are Windows metafiles; no loader exists here, so they
        // fail like any unreadable picture.
        const char* fmt = nullptr;
        if (ext == QLatin1String("bmp"))
            fmt = "BMP";
        else if (ext == QLatin1String("ico"))
            fmt = "ICO";
        else if (ext == QLatin1String("gif"))
            fmt = "GIF";
        else if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
            fmt = "JPEG";
        if (fmt)
            img = read(fmt);
        break;
    }
    }
    if (img.isNull())
        return img;
    // One pixel layout for everything that reads the pixels afterwards.
    if (kind == Kind::BmpOnly || !img.hasAlphaChannel())
        return img.convertToFormat(QImage::Format_RGB32);
    return img.convertToFormat(QImage::Format_ARGB32);
}

const QImage& ImageFileCache::get(const std::string& path)
{
    const FileStamp s = stampOf(path);
    if (path != path_ || s.exists != exists_ || s.mtimeNs != mtimeNs_ || s.size != size_) {
        path_ = path;
        exists_ = s.exists;
        mtimeNs_ = s.mtimeNs;
        size_ = s.size;
        image_ = s.exists ? load(path, kind_) : QImage();
    }
    return image_;
}

QImage KeyToAlpha(const QImage& src, QRgb key)
{
    if (src.isNull())
        return {};
    QImage out = src.convertToFormat(QImage::Format_ARGB32);
    key |= 0xFF000000;
    for (int y = 0, h = out.height(), w = out.width(); y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return out;
}

QImage KeyColourToAlpha(const QImage& src)
{
    return KeyToAlpha(src, qRgb(255, 0, 255));
}

QImage AutoTransparent(const QImage& src)
{
    if (src.isNull())
        return {};
    return KeyToAlpha(src, src.pixel(0, src.height() - 1));
}
