#include "qt_app.h"
#include "viewer/TTransparentMemo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

namespace {

// A window that paints a picture of stripes, each row its own colour, so
// any pixel the text area fills or leaves behind shows.
class Picture : public QWidget {
public:
    Picture()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(300, 200);
    }
    static QColor At(int, int y) { return QColor(200, 120 + (y * 3) % 120, 60 + (y * 7) % 180); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int y = 0; y < height(); ++y) {
            p.setPen(At(0, y));
            p.drawLine(0, y, width(), y);
        }
    }
};

std::vector<std::string> Lines(int n, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back(prefix + " 第" + std::to_string(i) + "行");
    return lines;
}

// What the screen shows now: the window's backing store as it stands after
// the incremental repaints, not a fresh rendering.
QImage OnScreen(QWidget& w)
{
    QApplication::processEvents();
    QApplication::processEvents();
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

int PixelsOffPicture(const QImage& img, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += img.pixelColor(x, y) != Picture::At(x, y);
    return n;
}

// The application exists before the fixture's widgets.
struct QtAppFirst {
    QtAppFirst() { ensureQtApp(); }
};

class TransparentMemo : public ::testing::Test, private QtAppFirst {
protected:
    void SetUp() override
    {
        memo = new TTransparentMemo(&window);
        memo->setGeometry(20, 20, 200, 120);
        QFont f("DejaVu Sans");
        f.setPixelSize(12);
        memo->setFont(f);
        QPalette p = memo->palette();
        p.setColor(QPalette::Text, Qt::black);
        memo->setPalette(p);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    Picture window;
    TTransparentMemo* memo = nullptr;
};

} // namespace

TEST_F(TransparentMemo, ThePictureShowsUnderTheTextAfterScrollingAndTyping)
{
    memo->SetLines(Lines(60, "line"));
    QImage shown = OnScreen(window);
    // The area paints no background: where no text is (right of the short
    // lines) and outside it, the picture shows; the text is drawn.
    const QRect textArea = memo->geometry();
    EXPECT_EQ(PixelsOffPicture(shown, QRect(textArea.left() + 130, textArea.top(), 20, textArea.height())), 0);
    EXPECT_EQ(PixelsOffPicture(shown, QRect(0, 0, window.width(), textArea.top())), 0);
    EXPECT_GT(PixelsOffPicture(shown, textArea), 200);

    // Scrolling by keyboard, by the scroll bar and typing: what the screen
    // holds is exactly a fresh rendering, so no old line stays behind.
    auto scrolled = [&](const char* how) {
        SCOPED_TRACE(how);
        const QImage now = OnScreen(window);
        const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(now.size(), fresh.size());
        EXPECT_EQ(now, fresh);
        EXPECT_GT(PixelsOffPicture(now, textArea), 200);  // text still visible
    };
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_PageDown);
    scrolled("page down");
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->value() + 7);
    scrolled("scroll bar");
    QTest::keyClicks(memo, "typed over the picture");
    scrolled("typing");
    EXPECT_NE(memo->verticalScrollBar()->value(), 0);
}

TEST_F(TransparentMemo, NoSelectionStaysAndAReplacedFirstLineShowsClean)
{
    memo->SetLines(Lines(3, "row"));
    QTest::mousePress(memo->viewport(), Qt::LeftButton, {}, QPoint(2, 4));
    QTest::mouseMove(memo->viewport(), QPoint(150, 30));
    QTest::mouseRelease(memo->viewport(), Qt::LeftButton, {}, QPoint(150, 30));
    QApplication::processEvents();
    EXPECT_FALSE(memo->textCursor().hasSelection());

    const QImage before = OnScreen(window);
    memo->ReplaceFirstLine("正在讀取... 50% 共 20480K");
    memo->UpdateMemo();
    const QImage after = OnScreen(window);
    EXPECT_NE(before, after);
    EXPECT_EQ(after, window.grab().toImage().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(memo->Lines().front(), "正在讀取... 50% 共 20480K");
    EXPECT_EQ(memo->Lines().size(), 3u);
}
