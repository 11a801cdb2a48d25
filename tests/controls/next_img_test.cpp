/*
 * Checks TNextImg used as tabs over pages. The fixture puts three of them in one dialog: tab1 and
 * tab2 are tied to pages through setFocusControl, and loose has none. Clicking a tab presses it
 * and shows its page, while the other tabs that own pages are released and their pages hidden.
 * Hover underlines only in the tab style, and rendered tabs are compared pixel by pixel with fixed
 * colours.
 */
#include "controls/TNextImg.h"
#include "pixel_probe.h"
#include "qt_app.h"

#include <QEnterEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct TabFixture : ::testing::Test {
    std::unique_ptr<QWidget> dialog;
    TNextImg* tab1 = nullptr;
    TNextImg* tab2 = nullptr;
    TNextImg* loose = nullptr; // no page
    QWidget* page1 = nullptr;
    QWidget* page2 = nullptr;

    void SetUp() override
    {
        ensureQtApp();
        dialog = std::make_unique<QWidget>();
        dialog->resize(300, 200);
        tab1 = new TNextImg(dialog.get());
        tab2 = new TNextImg(dialog.get());
        loose = new TNextImg(dialog.get());
        page1 = new QWidget(dialog.get());
        page2 = new QWidget(dialog.get());
        tab1->setFocusControl(page1);
        tab2->setFocusControl(page2);
        dialog->show();
        tab1->SetDown(true);
        // Hidden after show(), which made every child visible, so each test starts with tab1 down,
        // page1 shown and page2 hidden.
        page2->hide();
        loose->SetDown(true);
    }
};

QImage render(TNextImg& tab)
{
    // RGB32 makes pixel() return opaque values that compare equal to qRgb colours.
    return tab.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST_F(TabFixture, ClickShowsItsPageAndReleasesSiblingsWithPages)
{
    QSignalSpy clicked(tab2, &TNextImg::clicked);
    tab2->Click();
    EXPECT_TRUE(tab2->Down());
    EXPECT_FALSE(tab1->Down());
    EXPECT_TRUE(page2->isVisible());
    EXPECT_FALSE(page1->isVisible());
    EXPECT_TRUE(loose->Down()); // a tab without a page is never released
    EXPECT_EQ(clicked.count(), 1);

    // A second click on the pressed tab does not toggle it back up or hide its page.
    tab2->Click();
    EXPECT_TRUE(tab2->Down());
    EXPECT_TRUE(page2->isVisible());
}

TEST_F(TabFixture, ATabWithoutPageReleasesNobody)
{
    // Released first so the click has to press it; tab1 and page1 stay as they were because loose
    // owns no page.
    loose->SetDown(false);
    loose->Click();
    EXPECT_TRUE(loose->Down());
    EXPECT_TRUE(tab1->Down());
    EXPECT_TRUE(page1->isVisible());
}

TEST_F(TabFixture, HoverUnderlinesOnlyTabs)
{
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(tab1, &enter);
    EXPECT_TRUE(tab1->font().underline());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tab1, &leave);
    EXPECT_FALSE(tab1->font().underline());

    // In niLink style the same enter event neither underlines the font nor marks the control
    // hovered.
    tab2->setStyle(TNextImg::niLink);
    QApplication::sendEvent(tab2, &enter);
    EXPECT_FALSE(tab2->font().underline());
    EXPECT_FALSE(tab2->isHovered());
}

TEST_F(TabFixture, TabPaintRules)
{
    tab1->resize(40, 30);
    tab2->resize(40, 30);
    tab2->show();
    tab2->SetDown(false);
    const QImage up = render(*tab2);
    ExpectPixels(up, {
        {20, 2, qRgb(240, 240, 240)},
        {20, 29, qRgb(0, 0, 0)},  // closed at the bottom
        {4, 5, TNextImg::buttonShadow().rgb()},  // grip
        {5, 5, TNextImg::buttonShadow().rgb()},
        {6, 5, qRgb(240, 240, 240)},
        {4, 6, qRgb(240, 240, 240)},
        {4, 23, TNextImg::buttonShadow().rgb()},  // last y below H - 5
    });
    // For height 30, y 25 equals H - 5 and lies outside the grip.
    EXPECT_NE(up.pixel(4, 25), TNextImg::buttonShadow().rgb());

    const QImage down = render(*tab1);
    ExpectPixels(down, {
        {20, 0, qRgb(0, 0, 0)},  // frame top
        {0, 15, qRgb(0, 0, 0)},  // frame left
        {20, 29, TNextImg::buttonFace().rgb()},  // open at the bottom
    });
}

TEST_F(TabFixture, DisabledCaptionIsEngraved)
{
    tab1->resize(120, 30);
    tab1->setCaption(QStringLiteral("MMMM"));
    // When disabled, the caption must leave at least one pure grey (128, 128, 128) pixel from x 10
    // onward.
    tab1->setEnabled(false);
    const QImage img = render(*tab1);
    bool grey = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 10; x < 120; ++x)
            grey = grey || img.pixel(x, y) == qRgb(128, 128, 128);
    EXPECT_TRUE(grey);
}
