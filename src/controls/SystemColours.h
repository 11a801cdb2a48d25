#pragma once

#include <QColor>

// The Windows system colours the styled controls were designed with. They
// are fixed rather than taken from the desktop theme: the frames and glyphs
// are drawn pixel by pixel against them, and a dark theme would leave black
// lines on black.
namespace SystemColours {
inline QColor BtnFace() { return QColor(240, 240, 240); }
inline QColor BtnShadow() { return QColor(160, 160, 160); }
inline QColor BtnHighlight() { return QColor(255, 255, 255); }
inline QColor Window() { return QColor(255, 255, 255); }
inline QColor GrayText() { return QColor(109, 109, 109); }
inline QColor Menu() { return QColor(240, 240, 240); }
// The named colour "gray", not a system colour.
inline QColor Gray() { return QColor(128, 128, 128); }
} // namespace SystemColours
