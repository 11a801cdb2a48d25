#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QSize>

#include <optional>
#include <string>

// A pair of integers as skin.ini gives them ("x, y"); width then height for
// the cell sizes.
struct SkinPair {
    int x = 0;
    int y = 0;
    bool operator==(const SkinPair&) const = default;
};

// One of the four main-window image buttons as the skin describes it. PicOff
// is the normal picture, PicOn the one under the mouse (TImgBtn's names).
struct SkinButton {
    std::string PicOff;
    std::string PicOn;
    SkinPair position; // left, top
};

// One of the viewer's five buttons.
struct ViewerButton {
    std::string normal;
    std::string select;
    SkinPair pos; // left, top
};

// The viewer's skin values; the viewer reads it each time it is shown and
// writes its own position back into memo_posx / memo_posy when it closes.
struct ViewerLayout {
    int memo_x = 0;
    int memo_y = 0;
    int memo_width = 0;
    int memo_height = 0;
    QColor fontcolor = QColor(0, 0, 0);
    std::string fontname = "arial";
    std::string fontstyle;
    int fontsize = 7;
    ViewerButton PrevBtn;
    ViewerButton NextBtn;
    ViewerButton ReplyBtn;
    ViewerButton DeleteBtn;
    ViewerButton ExitBtn;
    int memo_posx = 50;
    int memo_posy = 100;

    // The font style text asks for bold / italic by containing these words
    // in any letter case.
    bool isBold() const;
    bool isItalic() const;
};

// Everything LoadSkin fills. It lives as long as the main window: a later
// load overwrites only what it reads, so values the new skin lacks stay.
struct SkinData {
    QImage MainBitmap; // main window background, size and outline
    QImage MsgBitmap;  // viewer background, size and outline

    SkinButton Connect;
    SkinButton Disconnect;
    SkinButton RefreshBtn;
    SkinButton MAIL;

    std::string OnlineFile;
    std::string OfflineFile;
    SkinPair OnlinePos;

    std::string GotMailFile;
    std::string NoMailFile;
    SkinPair FlagPos;
    // Set when both flag pictures passed their check: FLAG then shows
    // NoMailFile right after the load.
    bool FlagReady = false;

    std::string DigitFontFile;
    SkinPair DigitCell; // width, height of one digit
    SkinPair NbMsgPos;  // left, top of NBMSGBMP

    std::string StatusFontFile;
    SkinPair StatusCell; // width, height of one status glyph
    SkinPair StatPos;    // left, top of STATBMP
    int MaxChar = 128;

    ViewerLayout Viewer;

    // Main window placement and outline (posx/posy from Mirla.ini, clamped).
    QPoint MainPos {50, 50};
    // Nothing when there is no MainBitmap (the window then has no outline).
    // An empty region means nothing of the window is visible; Qt's setMask
    // takes an empty region as "no mask", so the window must hide instead.
    std::optional<QRegion> MainRegion;
};
