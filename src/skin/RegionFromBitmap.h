#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>

#include <optional>
#include <vector>

// A window outline cut from a picture: one rectangle per horizontal run of
// pixels that are not the key colour (within the tolerance), in reading
// order: top row first, left to right, runs of equal rows not merged.
struct SkinOutline {
    std::vector<QRect> runs; // each one pixel high
    QRegion region;          // the union of the runs
};

// Pixels whose every channel lies in [key, key + tolerance] (capped at 255)
// are transparent. Returns nothing for a null picture. Callers pass magenta
// and a tolerance of 0 (an exact match).
std::optional<SkinOutline> RegionFromBitmap(const QImage& bitmap,
                                            QColor key = QColor(255, 0, 255),
                                            QColor tolerance = QColor(0, 0, 0));
