#include "controls/DialogFont.h"
#include "controls/TWebLnk.h"
#include "pixel_probe.h"
#include "platform/DesktopOpener.h"
#include "qt_app.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records what the link asks the desktop to open; can report a failure.
class RecordingOpener : public DesktopOpener
{
public:
    std::vector<std::string> opened;
    bool fail = false;

    void OpenUrl(const std::string& url, Failed failed) override
    {
        opened.push_back(url);
        if (fail && failed)
            failed();
    }
    void StartProgram(const std::string& program, const std::vector<std::string>&, Failed) override
    {
        ADD_FAILURE() << "a link started a program: " << program;
    }
    void StartMailProgram(MailFailed) override { ADD_FAILURE() << "a link started the mail program"; }
};

struct LinkFixture : ::testing::Test {
    std::unique_ptr<QWidget> page;
    RecordingOpener opener;
    TWebLnk* link = nullptr;

    void SetUp() override
    {
        ensureQtApp();
        page = std::make_unique<QWidget>();
        page->resize(300, 100);
        // The Ming face's underline lies below its text cell.
        page->setFont(DialogFont());
        link = new TWebLnk(page.get());
        link->move(10, 10);
        link->setOpener(&opener);
        link->setCaption(QStringLiteral("MMMM home page"));
        page->show();
    }

    void enter()
    {
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(link, &e);
    }
    void leave()
    {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(link, &e);
    }
    void click() { QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3, 3)); }
};

// The longest horizontal run of one colour: an underline spans the whole
// caption, glyph strokes are short.
int LongestRun(const QImage& img, QRgb colour)
{
    int best = 0;
    for (int y = 0; y < img.height(); ++y) {
        int run = 0;
        for (int x = 0; x < img.width(); ++x) {
            run = img.pixel(x, y) == colour ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

// Pixels of text drawn in pure red or blue (antialiased onto grey).
enum Tint { Red, Blue };
int Tinted(const QImage& img, Tint tint)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            const int lead = tint == Red ? qRed(c) - qBlue(c) : qBlue(c) - qRed(c);
            n += lead > 60;
        }
    return n;
}

} // namespace

TEST_F(LinkFixture, NewLabelDefaults)
{
    TWebLnk fresh;
    EXPECT_EQ(fresh.size(), QSize(20, 10));
    EXPECT_EQ(fresh.TypeLnk(), TWebLnk::ltWeb);
    EXPECT_EQ(fresh.ColorOn(), QColor(Qt::black));
    EXPECT_EQ(fresh.Color(), fresh.palette().color(QPalette::WindowText));
    EXPECT_FALSE(fresh.Transparent());
    // It fits its caption.
    EXPECT_GE(link->width(), QFontMetrics(link->font()).horizontalAdvance(link->Caption()));
    QFont big = link->font();
    big.setPixelSize(30);
    link->setFont(big);
    EXPECT_GE(link->height(), 30);
}

TEST_F(LinkFixture, ClickOpensTheTargetOfItsKind)
{
    const struct {
        TWebLnk::LinkKind kind;
        std::string link, opened;
    } cases[] = {
        {TWebLnk::ltWeb, "http://example.org/skins", "http://example.org/skins"},
        {TWebLnk::ltWeb, "example.org", "example.org"}, // left to the desktop as it is
        {TWebLnk::ltEmail, "someone@example.org", "mailto:someone@example.org"},
    };
    QSignalSpy clicked(link, &TWebLnk::OnClick);
    for (const auto& c : cases) {
        opener.opened.clear();
        link->setTypeLnk(c.kind);
        link->setLink(c.link);
        click();
        EXPECT_EQ(opener.opened, std::vector<std::string>({c.opened}));
    }
    EXPECT_EQ(clicked.count(), 3);

    // An empty address opens nothing, but the click still fires.
    opener.opened.clear();
    link->setLink("");
    click();
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(clicked.count(), 4);
}

TEST_F(LinkFixture, AFailedOpenIsReported)
{
    opener.fail = true;
    link->setTypeLnk(TWebLnk::ltEmail);
    link->setLink("a@b.c");
    std::vector<std::string> failed;
    QObject::connect(link, &TWebLnk::OpenFailed, [&](const std::string& t) { failed.push_back(t); });
    click();
    EXPECT_EQ(failed, std::vector<std::string>({"mailto:a@b.c"}));
}

TEST_F(LinkFixture, HoverUnderlinesRecoloursAndShowsTheCurrentLink)
{
    const QRgb off = qRgb(0, 0, 255), on = qRgb(255, 0, 0);
    link->setColor(QColor(off));
    link->setColorOn(QColor(on));
    link->setLink("http://first.example");
    const QImage before = Shot(*link);
    EXPECT_GT(Tinted(before, Blue), 20);
    EXPECT_EQ(Tinted(before, Red), 0);
    EXPECT_LT(LongestRun(before, off), 8); // no underline

    QSignalSpy entered(link, &TWebLnk::OnMouseEnter);
    QSignalSpy left(link, &TWebLnk::OnMouseLeave);
    enter();
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link->toolTip(), QStringLiteral("http://first.example"));
    const QImage hovered = Shot(*link);
    EXPECT_EQ(Tinted(hovered, Blue), 0);
    // The underline runs under the whole caption.
    EXPECT_GE(LongestRun(hovered, on), QFontMetrics(link->font()).horizontalAdvance(link->Caption()) - 2);
    EXPECT_FALSE(link->font().underline()); // only drawn so

    // The font colour changed elsewhere does not survive leaving.
    QPalette pal = link->palette();
    pal.setColor(QPalette::WindowText, Qt::green);
    link->setPalette(pal);
    leave();
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(Shot(*link), before);

    // A link changed at run time shows at the next hover and opens at the
    // next click.
    link->setLink("http://second.example");
    enter();
    EXPECT_EQ(link->toolTip(), QStringLiteral("http://second.example"));
    click();
    EXPECT_EQ(opener.opened, std::vector<std::string>({"http://second.example"}));
}

TEST_F(LinkFixture, BigFiveLinkShowsDecoded)
{
    // "\xb4\xfa" is Big5 for the character below; the address keeps its bytes.
    const std::string big5 = "http://example.org/\xb4\xfa";
    link->setLink(big5);
    enter();
    EXPECT_EQ(link->toolTip(), QString::fromUtf8("http://example.org/測"));
    click();
    EXPECT_EQ(opener.opened, std::vector<std::string>({big5}));
}
