/*
 * Loads a finished skin folder through SkinLoader and composites its pictures into one PNG: the
 * main window twice, online above offline, and the viewer to their right, all on a gradient
 * backdrop. Window and button bitmaps pass through KeyColourToAlpha, so their magenta areas show
 * the backdrop. The status line and the message counter are painted by BitmapTextPainter from the
 * skin's glyph strips, and the memo text uses the viewer's font settings.
 */
#include "Preview.h"

#include "controls/ImageFileCache.h"
#include "skin/BitmapTextPainter.h"
#include "skin/SkinLoader.h"

#include <QFont>
#include <QPainter>

namespace {

void drawPicture(QPainter& p, const std::string& file, int x, int y)
{
    const QImage img = ImageFileCache::load(file, ImageFileCache::Kind::ByExtension);
    // A missing or unreadable picture gives a null image and is skipped, so the preview still
    // renders with a gap.
    if (!img.isNull())
        p.drawImage(x, y, KeyColourToAlpha(img));
}

void drawWindow(QPainter& p, const QImage& bitmap, QPoint at)
{
    const QImage keyed = KeyColourToAlpha(bitmap);
    p.drawImage(at, keyed);
}

} // namespace

bool RenderPreview(const std::string& skinDir, const std::string& pngPath, std::string* error)
{
    SkinLoader loader;
    loader.setSkinPath(skinDir);
    // A successful LoadSkin is not enough; any fatal error message also rejects the skin.
    if (!loader.LoadSkin() || !loader.FatalError().empty()) {
        if (error)
            *error = "skin does not load: " + loader.FatalError();
        return false;
    }
    const SkinData& d = loader.data();
    const int margin = 24;
    // Both columns are as wide as the wider window. For Default this gives 380 * 2 + 72 = 832 by
    // 290 + 48 = 338, and the two stacked main windows need 24 + 76 + 24 + 76 = 200 of that
    // height.
    const QSize size(std::max(d.MainBitmap.width(), d.MsgBitmap.width()) * 2 + margin * 3,
                     std::max(d.MainBitmap.height(), d.MsgBitmap.height()) + margin * 2);
    QImage out(size, QImage::Format_RGB32);
    {
        QPainter p(&out);
        QLinearGradient desk(0, 0, size.width(), size.height());
        desk.setColorAt(0, QColor(58, 110, 120));
        desk.setColorAt(1, QColor(150, 170, 140));
        p.fillRect(out.rect(), desk);

        // Main window, shown twice: connected with mail and the check button
        // hovered, and disconnected.
        for (int state = 0; state < 2; ++state) {
            const bool online = state == 0;
            // State 0, online, is drawn at the top, and state 1 one window height plus a margin
            // lower.
            const QPoint at(margin, margin + state * (d.MainBitmap.height() + margin));
            drawWindow(p, d.MainBitmap, at);
            const SkinButton* buttons[] = {&d.Connect, &d.Disconnect, &d.RefreshBtn, &d.MAIL};
            for (const SkinButton* b : buttons)
                drawPicture(p, online && b == &d.RefreshBtn ? b->PicOn : b->PicOff, at.x() + b->position.x,
                            at.y() + b->position.y);
            drawPicture(p, online ? d.OnlineFile : d.OfflineFile, at.x() + d.OnlinePos.x, at.y() + d.OnlinePos.y);
            drawPicture(p, online ? d.GotMailFile : d.NoMailFile, at.x() + d.FlagPos.x, at.y() + d.FlagPos.y);

            BitmapTextPainter painter;
            // The context carries the character limit, the main bitmap and the status position.
            PaintTextContext ctx {d.MaxChar, &d.MainBitmap, QPoint(d.StatPos.x, d.StatPos.y)};
            const std::string status = online ? "Alice 12 messages (pop.example.com)!" : "Disconnected";
            const auto st = painter.PaintText(PaintTarget::STATBMP, status, d.StatusCell.x, d.StatusCell.y,
                                              d.StatusFontFile, 0, ctx);
            p.drawImage(at + QPoint(d.StatPos.x, d.StatPos.y), st.image);
            // The counter shows 12 when online and 0 when offline.
            const auto nb = painter.PaintText(PaintTarget::NBMSGBMP, online ? "12" : "0", d.DigitCell.x,
                                              d.DigitCell.y, d.DigitFontFile, 0, ctx);
            p.drawImage(at + QPoint(d.NbMsgPos.x, d.NbMsgPos.y), KeyColourToAlpha(nb.image));
        }

        // Viewer.
        const QPoint v(margin * 2 + d.MainBitmap.width(), margin);
        drawWindow(p, d.MsgBitmap, v);
        const ViewerLayout& l = d.Viewer;
        const ViewerButton* vb[] = {&l.PrevBtn, &l.NextBtn, &l.ReplyBtn, &l.DeleteBtn, &l.ExitBtn};
        for (const ViewerButton* b : vb)
            drawPicture(p, b == &l.NextBtn ? b->select : b->normal, v.x() + b->pos.x, v.y() + b->pos.y);
        QFont f(QString::fromStdString(l.fontname));
        f.setPointSize(l.fontsize);
        f.setBold(l.isBold());
        f.setItalic(l.isItalic());
        p.setFont(f);
        p.setPen(l.fontcolor);
        // The memo box is offset by the viewer's origin, and the text wraps at word boundaries
        // inside it.
        p.drawText(QRect(v.x() + l.memo_x, v.y() + l.memo_y, l.memo_width, l.memo_height),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QStringLiteral("From: Alice\nAddress : alice@example.com\nSubject : Lunch on Friday?\n"
                                  "Date : Fri, 11 Dec 2026 09:30:00 +0100\nSize : 1234 bytes\n"
                                  "-------------------------------\n\nHi, are we still on for Friday? "
                                  "The new place near the station opens at noon."));
    }
    if (!out.save(QString::fromStdString(pngPath), "PNG")) {
        if (error)
            *error = "cannot write " + pngPath;
        return false;
    }
    return true;
}
