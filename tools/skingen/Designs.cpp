/*
 * Builds the two shipped skin descriptions as plain SkinDesign values, each with its own palette,
 * outline function and pixel layout, and hands them out through AllDesigns. Nothing is drawn here:
 * GenerateSkin reads every field to paint the bitmaps and write skin.ini, so each rectangle has to
 * lie inside the window size it belongs to. Both windows of a skin share one outline function,
 * which receives the window's size. The order in AllDesigns matters, because the first entry also
 * supplies the program icon.
 */
#include "SkinDesign.h"

// "Default": a deep blue glass bar with rounded corners, amber status text
// on a dark display and round-cornered blue buttons.
static SkinDesign DefaultDesign()
{
    SkinDesign d;
    d.name = "Default";
    d.author = "Mirla";
    // Empty fields still produce their skin.ini keys, with nothing after the equals sign.
    d.email = "";
    d.web = "";
    d.info = "Night-blue glass bar with an amber status display";

    d.border = QColor(14, 20, 33);
    d.bodyTop = QColor(70, 96, 140);
    d.bodyBottom = QColor(29, 41, 66);
    d.gloss = QColor(255, 255, 255, 46);
    // The same function shapes both windows, so it yields a 260 x 76 rounded box for the main
    // window and a 380 x 290 one for the viewer, each with radius 12.
    d.outline = [](QSizeF s) { return Art::roundedRect(QRectF(QPointF(0, 0), s), 12); };
    d.lcdTop = QColor(7, 12, 22);
    d.lcdBottom = QColor(16, 25, 40);
    d.lcdShadow = QColor(0, 0, 0);
    d.lcdLight = QColor(110, 138, 186);
    d.statusInk = QColor(255, 214, 102);
    d.statusInkBottom = QColor(255, 160, 40);
    d.digitInk = QColor(214, 248, 255);
    d.digitInkBottom = QColor(86, 200, 240);
    d.btnTop = QColor(88, 117, 166);
    d.btnBottom = QColor(40, 58, 92);
    d.btnHoverTop = QColor(126, 162, 222);
    d.btnHoverBottom = QColor(58, 86, 140);
    d.btnEdge = QColor(10, 16, 28);
    d.icon = QColor(226, 234, 248);
    d.iconHover = QColor(255, 222, 120);
    // drawButton clamps this to half the face height. A 25-pixel button has a 24-pixel face, so
    // half is 12 and the 6 is kept.
    d.btnRadius = 6;
    d.envelopeOn = QColor(255, 246, 214);
    d.envelopeLineOn = QColor(120, 86, 30);
    d.envelopeOff = QColor(72, 92, 128);
    d.envelopeLineOff = QColor(130, 150, 186);
    d.ledOn = QColor(70, 230, 110);
    d.ledOff = QColor(150, 40, 40);
    d.labelInk = QColor(255, 214, 102);
    d.labelInkBottom = QColor(255, 160, 40);

    // All positions below are relative to the top-left of main.bmp. mainLabelShown keeps its
    // default of false, so this skin has no name plate on the main window.
    d.mainSize = QSize(260, 76);
    d.flag = QRect(12, 7, 40, 30);
    d.counterBox = QRect(56, 9, 42, 27);
    // The digits start 4 pixels right of and 6 below the counter well's corner at 56,9.
    d.counterPos = QPoint(60, 15);
    d.online = QRect(105, 16, 13, 13);
    d.statusBox = QRect(10, 44, 240, 23);
    d.statusPos = QPoint(14, 51);
    // At 6 pixels per status cell, 38 characters take 228 pixels, so text starting at x 14 ends at
    // 242, inside the well's right edge at 250.
    d.maxchar = 38;
    // The buttons step by 29 pixels (25 wide plus a 4-pixel gap), and the last one ends at 248,
    // inside the 260-pixel width.
    d.connect = {"connect", QRect(136, 10, 25, 25), Art::Icon::Connect};
    d.disconnect = {"disconnect", QRect(165, 10, 25, 25), Art::Icon::Disconnect};
    d.check = {"check", QRect(194, 10, 25, 25), Art::Icon::Check};
    d.mail = {"mail", QRect(223, 10, 25, 25), Art::Icon::Mail};

    d.viewerSize = QSize(380, 290);
    d.viewerLabel = QPoint(18, 13);
    d.paperPanel = QRect(12, 42, 356, 202);
    // The memo sits 8 pixels inside the paper panel on every side: 20 minus 12 is 8, and 356 minus
    // 16 is 340.
    d.memo = QRect(20, 50, 340, 186);
    d.paperTop = QColor(246, 248, 252);
    d.paperBottom = QColor(226, 232, 242);
    d.paperEdge = QColor(10, 16, 28);
    d.memoInk = QColor(24, 30, 44);
    d.fontname = "DejaVu Sans";
    d.fontstyle = "";
    d.fontsize = 9;
    d.prev = {"prev", QRect(16, 254, 25, 25), Art::Icon::Prev};
    d.next = {"next", QRect(46, 254, 25, 25), Art::Icon::Next};
    d.reply = {"reply", QRect(88, 254, 25, 25), Art::Icon::Reply};
    d.del = {"delete", QRect(118, 254, 25, 25), Art::Icon::Delete};
    d.close = {"close", QRect(341, 10, 25, 25), Art::Icon::Close};
    return d;
}

// "Graphite": brushed silver with a name tab on top, an orange accent and a
// green backlit LCD with dark characters.
static QPainterPath graphiteOutline(QSizeF s, qreal tabW, qreal tabH)
{
    // The body starts 10 pixels above the tab's bottom, so the two shapes overlap and their union
    // is one solid piece with no seam at the join.
    QPainterPath body;
    body.addRoundedRect(QRectF(0, tabH - 10, s.width(), s.height() - tabH + 10), 9, 9);
    QPainterPath tab;
    // The tab rises straight from its bottom-left corner and has a rounded top-left corner of
    // radius 8. After a short curve near the right end, it slopes down to (tabW, tabH).
    tab.moveTo(0, tabH);
    tab.lineTo(0, 8);
    tab.quadTo(0, 0, 8, 0);
    tab.lineTo(tabW - 22, 0);
    tab.quadTo(tabW - 16, 0, tabW - 12, 5);
    tab.lineTo(tabW, tabH);
    tab.closeSubpath();
    return body.united(tab);
}

static SkinDesign GraphiteDesign()
{
    SkinDesign d;
    d.name = "Graphite";
    d.author = "Mirla";
    d.email = "";
    d.web = "";
    d.info = "Silver case with a name tab and a green backlit LCD";

    d.border = QColor(58, 62, 70);
    d.bodyTop = QColor(232, 235, 239);
    d.bodyBottom = QColor(160, 167, 177);
    d.gloss = QColor(255, 255, 255, 70);
    // The tab is 112 wide and 22 tall, so the body starts at y 12. The viewer uses the same
    // lambda, so it also gets a tab.
    d.outline = [](QSizeF s) { return graphiteOutline(s, 112, 22); };
    d.lcdTop = QColor(150, 178, 120);
    d.lcdBottom = QColor(178, 204, 146);
    d.lcdShadow = QColor(70, 76, 84);
    d.lcdLight = QColor(250, 252, 255);
    d.statusInk = QColor(24, 40, 18);
    d.statusInkBottom = QColor(40, 60, 30);
    d.digitInk = QColor(22, 36, 16);
    d.digitInkBottom = QColor(44, 66, 32);
    d.btnTop = QColor(246, 247, 249);
    d.btnBottom = QColor(186, 192, 201);
    d.btnHoverTop = QColor(255, 238, 214);
    d.btnHoverBottom = QColor(246, 186, 120);
    d.btnEdge = QColor(72, 76, 84);
    d.icon = QColor(46, 52, 60);
    d.iconHover = QColor(170, 70, 0);
    // Against 24-pixel-high buttons the clamp in drawButton wins: the face is 23 high, min(12,
    // 11.5) is 11.5, and the buttons come out pill-shaped.
    d.btnRadius = 12;
    d.envelopeOn = QColor(255, 250, 236);
    d.envelopeLineOn = QColor(200, 96, 10);
    d.envelopeOff = QColor(204, 209, 216);
    d.envelopeLineOff = QColor(128, 134, 144);
    d.ledOn = QColor(255, 140, 28);
    d.ledOff = QColor(110, 116, 126);
    d.labelInk = QColor(44, 48, 56);
    d.labelInkBottom = QColor(90, 96, 106);

    d.mainSize = QSize(200, 120);
    d.mainLabel = QPoint(12, 6);
    d.mainLabelScale = 1;
    // The name plate at 12,6 lands on the 22-pixel tab. At scale 1, a 7-row glyph ends at y 13.
    d.mainLabelShown = true;
    d.flag = QRect(12, 26, 40, 30);
    d.counterBox = QRect(58, 26, 50, 28);
    d.counterPos = QPoint(63, 33);
    d.online = QRect(172, 32, 15, 15);
    d.statusBox = QRect(10, 60, 180, 22);
    d.statusPos = QPoint(14, 67);
    // 28 cells of 6 pixels take 168 pixels, so text starting at x 14 ends at 182, inside the
    // well's right edge at 190.
    d.maxchar = 28;
    d.connect = {"connect", QRect(12, 88, 38, 24), Art::Icon::Connect};
    d.disconnect = {"disconnect", QRect(57, 88, 38, 24), Art::Icon::Disconnect};
    d.check = {"check", QRect(102, 88, 38, 24), Art::Icon::Check};
    d.mail = {"mail", QRect(147, 88, 38, 24), Art::Icon::Mail};

    d.viewerSize = QSize(380, 290);
    d.viewerLabel = QPoint(14, 6);
    // At scale 2 the 7-row glyphs become 14 pixels tall, so text at y 6 ends at 20, still within
    // the viewer's 22-pixel tab.
    d.viewerLabelScale = 2;
    d.paperPanel = QRect(12, 34, 356, 212);
    d.memo = QRect(20, 42, 340, 196);
    d.paperTop = QColor(252, 250, 244);
    d.paperBottom = QColor(238, 234, 222);
    d.paperEdge = QColor(72, 76, 84);
    d.memoInk = QColor(40, 40, 40);
    d.fontname = "DejaVu Sans Mono";
    d.fontstyle = "";
    d.fontsize = 9;
    d.prev = {"prev", QRect(14, 256, 38, 24), Art::Icon::Prev};
    d.next = {"next", QRect(58, 256, 38, 24), Art::Icon::Next};
    d.reply = {"reply", QRect(112, 256, 38, 24), Art::Icon::Reply};
    d.del = {"delete", QRect(156, 256, 38, 24), Art::Icon::Delete};
    d.close = {"close", QRect(328, 256, 38, 24), Art::Icon::Close};
    return d;
}

std::vector<SkinDesign> AllDesigns()
{
    // front() of this vector is the design that main.cpp uses for the program icon.
    return {DefaultDesign(), GraphiteDesign()};
}
