#pragma once

#include "Art.h"

#include <QColor>
#include <QPainterPath>
#include <QRect>
#include <QSize>

#include <functional>
#include <string>
#include <vector>

// One button of a skinned window: its skin.ini keys, place and icon.
struct ButtonLook {
    std::string file; // picture base name: <file>.bmp and <file>_hover.bmp
    QRect rect;
    Art::Icon icon;
};

// Everything that makes one skin: palette, outline and layout. The pictures
// and skin.ini are generated from it.
struct SkinDesign {
    std::string name, author, email, web, info;

    // Window body.
    QColor border, bodyTop, bodyBottom, gloss;
    std::function<QPainterPath(QSizeF)> outline;
    // Recessed display panels (counter, status line).
    QColor lcdTop, lcdBottom, lcdShadow, lcdLight;
    QColor statusInk, statusInkBottom, digitInk, digitInkBottom;
    // Buttons.
    QColor btnTop, btnBottom, btnHoverTop, btnHoverBottom, btnEdge, icon, iconHover;
    qreal btnRadius = 6;
    // Flag and online light.
    QColor envelopeOn, envelopeLineOn, envelopeOff, envelopeLineOff, ledOn, ledOff;
    // Name plate drawn with the status glyphs.
    QColor labelInk, labelInkBottom;

    // Main window.
    QSize mainSize;
    QPoint mainLabel; int mainLabelScale = 1; bool mainLabelShown = false;
    QRect flag, online, counterBox, statusBox;
    QPoint counterPos, statusPos;
    int maxchar = 0;
    ButtonLook connect, disconnect, check, mail;

    // Viewer.
    QSize viewerSize;
    QPoint viewerLabel; int viewerLabelScale = 2;
    QRect paperPanel, memo;
    QColor paperTop, paperBottom, paperEdge, memoInk;
    std::string fontname, fontstyle;
    int fontsize = 9;
    ButtonLook prev, next, reply, del, close;
};

// The glyph cells every generated skin uses.
constexpr int kStatusCellW = 6, kStatusCellH = 8;
constexpr int kDigitCellW = 9, kDigitCellH = 13;

std::vector<SkinDesign> AllDesigns();

// Writes the pictures and skin.ini of `design` into `dir` (created).
bool GenerateSkin(const SkinDesign& design, const std::string& dir, std::string* error);
