/*
 * Turns one SkinDesign into a skin folder: window bitmaps, a normal and a hover bitmap per button,
 * the online light, the mail flag, two glyph-strip fonts, and a skin.ini that names them and gives
 * their positions. Each window body is finished first, because every small picture is cropped from
 * the finished main or viewer bitmap, so its anti-aliased edges blend with what lies beneath it.
 * Every picture is then cut with Art::hardCut, which turns pixels outside its shape into magenta.
 * Writing stops at the first failure, and skin.ini is written only after all pictures were saved.
 */
#include "SkinDesign.h"

#include <QDir>
#include <QFile>
#include <QPainter>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The window body: gradient, a soft gloss on the upper half, a dark rim,
// cut out of magenta along the outline.
QImage drawBody(const SkinDesign& d, QSize size)
{
    // The canvas starts in the rim colour, so anti-aliased edge pixels blend towards the rim
    // rather than towards magenta before the hard cut.
    QImage img = Art::canvas(size.width(), size.height(), d.border);
    const QPainterPath shape = d.outline(QSizeF(size));
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, size.height());
        g.setColorAt(0, d.bodyTop);
        g.setColorAt(1, d.bodyBottom);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPath(shape);
        // Gloss: a lighter band fading out over the upper part.
        QLinearGradient gg(0, 0, 0, size.height() * 0.5);
        gg.setColorAt(0, d.gloss);
        gg.setColorAt(1, QColor(255, 255, 255, 0));
        p.setBrush(gg);
        p.drawPath(shape);
        // A light inner edge under the dark rim, then the rim itself.
        p.setBrush(Qt::NoBrush);
        // The highlight is the outline shifted down 1.5 pixels and clipped to the shape, so it
        // shows only as a light line just inside the top edge.
        p.setClipPath(shape);
        p.setPen(QPen(QColor(255, 255, 255, 50), 1));
        p.drawPath(shape.translated(0, 1.5));
        // Clipping is switched off so the 2-pixel rim straddles the outline. Its outer half is
        // removed by the cut below.
        p.setClipping(false);
        p.setPen(QPen(d.border, 2));
        p.drawPath(shape);
    }
    Art::hardCut(img, shape);
    return img;
}

// A recessed display: dark inside, shadow above, light edge below.
void drawWell(QImage& img, const SkinDesign& d, QRect r, QColor top, QColor bottom, qreal radius)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel puts the 1-pixel pens on pixel centres, so the lines stay sharp.
    const QRectF rf = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(d.lcdLight, 1));
    p.setBrush(Qt::NoBrush);
    // The light outline is drawn one pixel lower first, and the well is then painted over it. Only
    // its bottom sliver stays visible, which gives the light edge below.
    p.drawRoundedRect(rf.translated(0, 1), radius, radius);
    QLinearGradient g(rf.topLeft(), rf.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(d.lcdShadow, 1));
    p.setBrush(g);
    p.drawRoundedRect(rf, radius, radius);
}

// A button picture: the window background under it, the face and the icon;
// outside the face it is magenta.
QImage drawButton(const SkinDesign& d, const QImage& window, const ButtonLook& b, bool hover)
{
    // Starting from the window's own pixels means the corners outside the rounded face already
    // show the real background.
    QImage img = Art::crop(window, b.rect);
    const QRectF face = QRectF(0, 0, b.rect.width(), b.rect.height()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The radius is clamped to half the face height so the corners can never overlap. For example,
    // a 24-pixel button with a radius of 12 gets 11.5.
    const qreal radius = std::min(d.btnRadius, face.height() / 2);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(face.topLeft(), face.bottomLeft());
        g.setColorAt(0, hover ? d.btnHoverTop : d.btnTop);
        g.setColorAt(1, hover ? d.btnHoverBottom : d.btnBottom);
        p.setPen(QPen(d.btnEdge, 1));
        p.setBrush(g);
        p.drawRoundedRect(face, radius, radius);
        p.setPen(QPen(QColor(255, 255, 255, hover ? 110 : 70), 1));
        p.setBrush(Qt::NoBrush);
        // An inner ring one pixel in and one pixel smaller in radius adds a highlight. Its alpha
        // rises from 70 to 110 when hovered.
        p.drawRoundedRect(face.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    // The icon box is the shorter side minus 9: 16 for a 25 x 25 button and 15 for a 38 x 24 one.
    // Both get the 1.9 stroke, while anything smaller gets 1.6.
    const qreal s = std::min(b.rect.width(), b.rect.height()) - 9;
    // The box is centred: (25 - 16) / 2 puts it at 4.5, 4.5.
    const QRectF box((b.rect.width() - s) / 2.0, (b.rect.height() - s) / 2.0, s, s);
    Art::drawIcon(img, b.icon, box, hover ? d.iconHover : d.icon, s >= 15 ? 1.9 : 1.6);
    // The cut uses the full rectangle with half a pixel more radius than the face, so the 1-pixel
    // edge and its anti-aliased fringe survive.
    Art::hardCut(img, Art::roundedRect(QRectF(0, 0, b.rect.width(), b.rect.height()), radius + 0.5));
    return img;
}

QImage drawStatusFont(const SkinDesign& d)
{
    const int W = kStatusCellW, H = kStatusCellH;
    // There are three rows of 6 x 8 cells, and the third row starts one pixel lower than the
    // stacked rows. With H = 8 the strip is 156 x 25.
    QImage img(26 * W, 2 * H + 1 + H, QImage::Format_RGB32);
    // Filling with the key colour makes every pixel not inked by a glyph count as see-through.
    img.fill(Art::kKey);
    // The rows hold 'A' to 'Z', then '(' plus 0 to 24, which ends at '@', then '!' plus 0 to 6,
    // which ends at the apostrophe.
    const struct { char first; int count; int y; } rows[] = {{'A', 26, 0}, {'(', 25, H}, {'!', 7, 2 * H + 1}};
    for (const auto& r : rows)
        for (int i = 0; i < r.count; ++i)
            Art::drawPixelText(img, i * W, r.y, std::string(1, char(r.first + i)), StatusGlyphs(), 1,
                               d.statusInk, d.statusInkBottom);
    return img;
}

QImage drawDigitFont(const SkinDesign& d)
{
    const int W = kDigitCellW, H = kDigitCellH;
    // This is a single row of ten 9 x 13 cells for '0' to '9'.
    QImage img(10 * W, H, QImage::Format_RGB32);
    img.fill(Art::kKey);
    for (int i = 0; i < 10; ++i)
        Art::drawPixelText(img, i * W + 1, 1, std::string(1, char('0' + i)), DigitGlyphs(), 1, d.digitInk,
                           d.digitInkBottom);
    return img;
}

QImage drawFlag(const SkinDesign& d, const QImage& window, bool mail)
{
    QImage img = Art::crop(window, d.flag);
    const QRectF box(0, 0, d.flag.width(), d.flag.height());
    // The lit envelope and the badge are chosen together by the single mail flag.
    Art::drawEnvelope(img, box, mail ? d.envelopeOn : d.envelopeOff, mail ? d.envelopeLineOn : d.envelopeLineOff, mail);
    QPainterPath badge;
    // For a 40 x 30 flag, the badge circle has radius 7 and is centred at 33.5, 6.5, by the
    // top-right corner.
    badge.addEllipse(QPointF(box.right() - 6.5, box.top() + 6.5), 7, 7);
    // The kept area is the inset envelope body joined with the badge circle. This same shape is
    // used whether or not the badge is drawn.
    Art::hardCut(img, Art::roundedRect(box.adjusted(0.5, 2.5, -4.5, -0.5), 3).united(badge));
    return img;
}

QImage drawOnline(const SkinDesign& d, const QImage& window, bool on)
{
    QImage img = Art::crop(window, d.online);
    const QRectF box(0, 0, d.online.width(), d.online.height());
    Art::drawLed(img, box, on ? d.ledOn : d.ledOff, on);
    QPainterPath shape;
    // The ellipse is 0.3 pixels larger than the box so the light's anti-aliased rim is not cut
    // off.
    shape.addEllipse(box.center(), box.width() / 2 + 0.3, box.height() / 2 + 0.3);
    Art::hardCut(img, shape);
    return img;
}

bool save(const QImage& img, const QString& path, std::string* error)
{
    // Converting to RGB32 drops any alpha before the image is written as BMP.
    if (img.convertToFormat(QImage::Format_RGB32).save(path, "BMP"))
        return true;
    // error is optional here; a null pointer just skips the message.
    if (error)
        *error = "cannot write " + path.toStdString();
    return false;
}

// Positions are written as "x,y", and a rectangle contributes only its top-left corner.
std::string pos(QPoint p) { return std::to_string(p.x()) + "," + std::to_string(p.y()); }
std::string pos(QRect r) { return pos(r.topLeft()); }

} // namespace

bool GenerateSkin(const SkinDesign& d, const std::string& dirPath, std::string* error)
{
    const QString dir = q(dirPath);
    // mkpath also succeeds when the folder already exists, so existing files in it are
    // overwritten.
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = "cannot create " + dirPath;
        return false;
    }
    // file() joins the output folder and a file name with a slash.
    const auto file = [&](const std::string& name) { return dir + "/" + q(name); };

    // Main window.
    QImage main = drawBody(d, d.mainSize);
    drawWell(main, d, d.counterBox, d.lcdTop, d.lcdBottom, 4);
    drawWell(main, d, d.statusBox, d.lcdTop, d.lcdBottom, 5);
    // The main window's name plate is optional, while the viewer always gets its label below.
    if (d.mainLabelShown)
        Art::drawPixelText(main, d.mainLabel.x(), d.mainLabel.y(), "MIRLA", StatusGlyphs(), d.mainLabelScale,
                           d.labelInk, d.labelInkBottom);
    // The outline is cut again so nothing painted after drawBody leaves non-key pixels outside the
    // window shape.
    Art::hardCut(main, d.outline(QSizeF(d.mainSize)));

    // Viewer.
    QImage viewer = drawBody(d, d.viewerSize);
    {
        QPainter p(&viewer);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(d.paperPanel).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, d.paperTop);
        g.setColorAt(1, d.paperBottom);
        p.setPen(QPen(d.paperEdge, 1));
        p.setBrush(g);
        p.drawRoundedRect(r, 6, 6);
    }
    Art::drawPixelText(viewer, d.viewerLabel.x(), d.viewerLabel.y(), "MIRLA", StatusGlyphs(), d.viewerLabelScale,
                       d.labelInk, d.labelInkBottom);
    Art::hardCut(viewer, d.outline(QSizeF(d.viewerSize)));

    // The && chain stops at the first failed save, so error holds that failure's message and
    // nothing later is written.
    bool ok = save(main, file("main.bmp"), error) && save(viewer, file("viewer.bmp"), error);
    // Main-window buttons are cropped from the finished main bitmap, so their corners match the
    // wells and body around them.
    for (const ButtonLook* b : {&d.connect, &d.disconnect, &d.check, &d.mail})
        ok = ok && save(drawButton(d, main, *b, false), file(b->file + ".bmp"), error)
            && save(drawButton(d, main, *b, true), file(b->file + "_hover.bmp"), error);
    // The viewer's pictures are prefixed with "viewer_" so their names cannot clash with the main
    // window's.
    for (const ButtonLook* b : {&d.prev, &d.next, &d.reply, &d.del, &d.close})
        ok = ok && save(drawButton(d, viewer, *b, false), file("viewer_" + b->file + ".bmp"), error)
            && save(drawButton(d, viewer, *b, true), file("viewer_" + b->file + "_hover.bmp"), error);
    ok = ok && save(drawOnline(d, main, true), file("online.bmp"), error)
        && save(drawOnline(d, main, false), file("offline.bmp"), error)
        && save(drawFlag(d, main, true), file("gotmail.bmp"), error)
        && save(drawFlag(d, main, false), file("nomail.bmp"), error)
        && save(drawStatusFont(d), file("font.bmp"), error)
        && save(drawDigitFont(d), file("digits.bmp"), error);
    if (!ok)
        return false;

    std::string ini;
    // Each line ends in CR LF.
    const auto line = [&](const std::string& s) { ini += s + "\r\n"; };
    line("; " + d.name + " skin for Mirla, generated by skingen: edit tools/skingen, not this file.");
    line("skin_name = " + d.name);
    line("skin_author = " + d.author);
    line("skin_mail = " + d.email);
    line("skin_web = " + d.web);
    line("skin_info = " + d.info);
    line("");
    line("[background]");
    line("main = main.bmp");
    line("msgbkng = viewer.bmp");
    // Each main-window button gets its own section with a normal picture, a hover picture and its
    // top-left position.
    const auto button = [&](const char* section, const char* normal, const char* select, const ButtonLook& b) {
        line("");
        line(section);
        line(std::string(normal) + " = " + b.file + ".bmp");
        line(std::string(select) + " = " + b.file + "_hover.bmp");
        line("position = " + pos(b.rect));
    };
    button("[connect]", "cnxbtnnormal", "cnxbtnselect", d.connect);
    button("[disconnect]", "disbtnnormal", "disbtnselect", d.disconnect);
    button("[readmsg]", "readbtnnormal", "readbtnselect", d.check);
    button("[mailclient]", "runmailnormal", "runmailselect", d.mail);
    line("");
    line("[online]");
    line("onlinebmp = online.bmp");
    line("notonlinebmp = offline.bmp");
    line("position = " + pos(d.online));
    line("");
    line("[youhavemail]");
    line("gotmail = gotmail.bmp");
    line("nomail = nomail.bmp");
    line("position = " + pos(d.flag));
    line("");
    line("[nbmsg]");
    line("nbmsgbmp = digits.bmp");
    // The size comes from the same constants drawDigitFont used for its cells, so the strip and
    // the ini agree.
    line("size = " + std::to_string(kDigitCellW) + "," + std::to_string(kDigitCellH));
    line("position = " + pos(d.counterPos));
    line("");
    line("[status]");
    line("fontbmp = font.bmp");
    // The status cell size likewise matches drawStatusFont's layout.
    line("size = " + std::to_string(kStatusCellW) + "," + std::to_string(kStatusCellH));
    line("position = " + pos(d.statusPos));
    line("maxchar = " + std::to_string(d.maxchar));
    line("");
    line("[memo_msgwindow]");
    line("memo_x = " + std::to_string(d.memo.x()));
    line("memo_y = " + std::to_string(d.memo.y()));
    line("memo_width = " + std::to_string(d.memo.width()));
    line("memo_height = " + std::to_string(d.memo.height()));
    // The colour is written as decimal red, green and blue; alpha is not written.
    line("fontcolor = " + std::to_string(d.memoInk.red()) + "," + std::to_string(d.memoInk.green()) + ","
         + std::to_string(d.memoInk.blue()));
    line("fontname = " + d.fontname);
    line("fontstyle = " + d.fontstyle);
    line("fontsize = " + std::to_string(d.fontsize));
    // The viewer's button keys follow in the [memo_msgwindow] section, since no new header is
    // written before them.
    const auto viewerButton = [&](const char* key, const ButtonLook& b) {
        line(std::string(key) + "btnnormal = viewer_" + b.file + ".bmp");
        line(std::string(key) + "btnselect = viewer_" + b.file + "_hover.bmp");
        line(std::string(key) + "btnpos = " + pos(b.rect));
    };
    viewerButton("prev", d.prev);
    viewerButton("next", d.next);
    viewerButton("reply", d.reply);
    viewerButton("delete", d.del);
    viewerButton("close", d.close);

    QFile f(file("skin.ini"));
    // The ini fails on an open error or on a short write. The QFile closes when it goes out of
    // scope.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(ini.data(), qint64(ini.size())) != qint64(ini.size())) {
        if (error)
            *error = "cannot write " + f.fileName().toStdString();
        return false;
    }
    return true;
}
