/*
 * Writes the program icon in the hicolor theme layout by drawing the design's lit envelope with
 * its badge: PNG files at eight fixed sizes and one SVG. Both the raster and the vector icons go
 * through Paint, which maps a 40-unit square onto the target size. The first folder or file that
 * cannot be made stops the run with a message in *error.
 */
#include "Icons.h"

#include "Art.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

namespace {

// The flag's own box (as the skins place it), with room above and below so
// the picture sits in a square.
constexpr qreal kSide = 40;
// The 34-unit-high box sits at y 3 so it is centred in the 40-unit square: (40 - 34) / 2 is 3.
const QRectF kFlagBox(0, 3, 40, 34);

void Paint(QPainter& p, const SkinDesign& d, qreal size)
{
    // For a 16-pixel icon the scale is 16 / 40 = 0.4; for the SVG it is 1.
    p.scale(size / kSide, size / kSide);
    Art::drawEnvelope(p, kFlagBox, d.envelopeOn, d.envelopeLineOn, true);
}

bool MakeFolder(const QString& path, std::string* error)
{
    if (QDir().mkpath(path))
        return true;
    *error = "cannot create " + path.toStdString();
    return false;
}

} // namespace

bool WriteProgramIcons(const SkinDesign& design, const std::string& dir, std::string* error)
{
    const QString root = QString::fromStdString(dir);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        if (!MakeFolder(folder, error))
            return false;
        // Unlike the skin bitmaps, the icon uses real transparency instead of a magenta key.
        QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            Paint(p, design, size);
        }
        if (!img.save(folder + "/mirla.png", "PNG")) {
            *error = "cannot write " + (folder + "/mirla.png").toStdString();
            return false;
        }
    }
    const QString folder = root + "/scalable/apps";
    if (!MakeFolder(folder, error))
        return false;
    QSvgGenerator svg;
    svg.setFileName(folder + "/mirla.svg");
    // The size and view box both equal kSide, so Paint draws the SVG at scale 1.
    svg.setSize(QSize(int(kSide), int(kSide)));
    svg.setViewBox(QRectF(0, 0, kSide, kSide));
    svg.setTitle("Mirla");
    QPainter p;
    // begin fails when the SVG file cannot be opened for writing.
    if (!p.begin(&svg)) {
        *error = "cannot write " + (folder + "/mirla.svg").toStdString();
        return false;
    }
    Paint(p, design, kSide);
    p.end();
    return true;
}
