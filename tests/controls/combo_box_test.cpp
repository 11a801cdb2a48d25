/*
 * Tests TNextComboBox: the stored item index and shown text, the static MenuPosition that places
 * the list, drawing of the raised and flat boxes, the hover border, file icons, the dropdown
 * QMenu, and the static DrawMenuItem. ComboFixture shows a dialog at (100, 100) with a 150x20
 * combo at (20, 200). Its dropDown arms a zero-delay timer and then clicks the combo. The menu's
 * modal loop runs that timer while the popup is open, so the callback can inspect the menu or pick
 * from it. pick clicks the centre of one action's rectangle.
 */
#include "controls/DialogFont.h"
#include "controls/SystemColours.h"
#include "controls/TNextComboBox.h"
#include "pixel_probe.h"
#include "qt_app.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kFace = qRgb(240, 240, 240);
const QRgb kShadow = qRgb(160, 160, 160);
const QRgb kGray = qRgb(128, 128, 128);

// True when the channel sum is below 420, i.e. an average channel below 140.
bool IsDark(QRgb c)
{
    return qRed(c) + qGreen(c) + qBlue(c) < 3 * 140;
}

struct ComboFixture : ::testing::Test {
    std::unique_ptr<QWidget> dialog;
    TNextComboBox* combo = nullptr;

    void SetUp() override
    {
        ensureQtApp();
        dialog = std::make_unique<QWidget>();
        dialog->setFont(DialogFont());
        dialog->setGeometry(100, 100, 300, 300);
        combo = new TNextComboBox(dialog.get());
        combo->setGeometry(20, 200, 150, 20);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // Clicks the box and, while its list is open, runs `withMenu` on it.
    void dropDown(const std::function<void(QMenu&)>& withMenu, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        bool ran = false;
        // The click below blocks inside the popup's event loop, and this queued callback runs
        // there. A failing ASSERT only leaves the lambda, so ran stays false and the EXPECT after
        // the click reports it.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            ran = true;
            withMenu(*menu);
            // Picking an entry already closes the menu. Otherwise it is closed here so the click
            // can return.
            if (menu->isVisible())
                menu->close();
        });
        QTest::mouseClick(combo, Qt::LeftButton, modifiers, QPoint(30, 10));
        EXPECT_TRUE(ran);
    }

    static void pick(QMenu& menu, int row)
    {
        QAction* a = menu.actions().at(row);
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(a).center());
    }
};

} // namespace

// The height stays 20 even after a resize to 40, and ItemIndex starts at 0.
TEST(ComboBoxState, ItemsAndIndexSetTheTextWithoutOnChange)
{
    ensureQtApp();
    TNextComboBox combo;
    EXPECT_EQ(combo.height(), 20);
    EXPECT_EQ(combo.ItemIndex(), 0);
    QSignalSpy changed(&combo, &TNextComboBox::OnChange);
    combo.setItems({QStringLiteral("POP3"), QStringLiteral("HOTMAIL"), QStringLiteral("YAHOO")});
    EXPECT_EQ(combo.Text(), QStringLiteral("POP3"));
    combo.setItemIndex(2);
    EXPECT_EQ(combo.Text(), QStringLiteral("YAHOO"));
    // New items show the first entry but keep the stored index, even one past the new list's end.
    combo.setItems({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(combo.Text(), QStringLiteral("a"));
    EXPECT_EQ(combo.ItemIndex(), 2); // the index is only stored
    // Any index outside the list is stored as given and shows empty text.
    for (int outside : {-1, 2, 99}) {
        combo.setItemIndex(outside);
        EXPECT_EQ(combo.ItemIndex(), outside);
        EXPECT_TRUE(combo.Text().isEmpty()) << outside;
    }
    combo.setItems({});
    combo.setItemIndex(0);
    EXPECT_TRUE(combo.Text().isEmpty());
    // Setting items, index or text from code never emits OnChange.
    EXPECT_EQ(changed.count(), 0);
    combo.resize(100, 40);
    EXPECT_EQ(combo.height(), 20);
}

// cbNormal puts the list just under the control (300 + 20 = 320). cbNext puts it 5 rows above the
// control's top, raised by 20 per index so the current entry lies on the box: index 2 gives 300 -
// 5 - 40 = 255. An index outside the list, or an empty list, is treated like index 0.
TEST(ComboBoxState, ListPosition)
{
    using S = TNextComboBox::StyleKind;
    const QRect control(50, 300, 150, 20);
    const struct {
        S style;
        int index, count;
        QPoint at;
    } cases[] = {
        {S::cbNormal, 0, 3, {50, 320}},
        {S::cbNormal, 2, 3, {50, 320}},
        {S::cbNext, 0, 3, {50, 295}},
        {S::cbNext, 2, 3, {50, 255}},
        {S::cbNext, 3, 3, {50, 295}}, // outside the list: as for the first
        {S::cbNext, -1, 3, {50, 295}},
        {S::cbNext, 0, 0, {50, 295}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TNextComboBox::MenuPosition(c.style, control, c.index, c.count), c.at)
            << c.style << " " << c.index;
}

TEST_F(ComboFixture, RaisedBoxWithGlyph)
{
    const QRgb back = qRgb(210, 230, 210);
    combo->setColor(QColor(back));
    const QImage img = Shot(*combo);
    // Glyph positions are counted back from the right edge, R being the widget width.
    const int R = 150;
    ExpectPixels(img, {
        {0, 0, kWhite},
        {0, 18, kWhite},
        {149, 0, kWhite},  // the right edge starts a row down
        {0, 19, kBlack},
        {149, 19, kBlack},
        {149, 1, kBlack},
        {1, 18, kGray},
        {148, 2, kGray},
        {40, 10, back},
        // The glyph: a small raised button with a grey shadow.
        {R - 7, 11, kBlack},
        {R - 7, 6, kBlack},
        {R - 15, 11, kBlack},
        {R - 15, 6, kWhite},
        {R - 8, 6, kWhite},
        {R - 11, 8, kFace},
        {R - 14, 10, kGray},
        {R - 8, 7, kGray},
        {R - 5, 12, kGray},
        {R - 6, 5, back},
    });
}

// The flat box keeps a border in the face colour, so it is invisible until the pointer enters.
// Then it turns black, and it goes back to the face colour on Leave.
TEST_F(ComboFixture, FlatBoxBorderFollowsHover)
{
    combo->setStyle(TNextComboBox::cbNormal);
    QImage img = Shot(*combo);
    const int R = 150;
    ExpectPixels(img, {
        {0, 0, kFace},
        {149, 19, kFace},
        {40, 10, kWhite},
        // Grip and arrow.
        {R - 16, 5, kShadow},
        {R - 15, 13, kShadow},
        {R - 14, 5, kWhite},
        {R - 16, 15, kWhite},
        {R - 8, 6, kBlack},
        {R - 7, 12, kBlack},
        {R - 8, 13, kWhite},
        {R - 10, 9, kBlack},
        {R - 5, 10, kBlack},
        {R - 4, 10, kWhite},
        {R - 9, 11, kBlack},
        {R - 10, 11, kWhite},
        {R - 6, 7, qRgb(220, 220, 220)},
    });

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(combo, &enter);
    img = Shot(*combo);
    EXPECT_EQ(img.pixel(0, 0), kBlack);
    EXPECT_EQ(img.pixel(149, 19), kBlack);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(combo, &leave);
    EXPECT_EQ(Shot(*combo).pixel(0, 0), kFace);
}

TEST_F(ComboFixture, TextOnlyWithEntries)
{
    const QRgb face = kFace;
    const QRect textArea(2, 2, 120, 16);
    // Text set directly with no entries draws nothing: the box shows only entry text.
    combo->setText(QStringLiteral("orphan"));
    EXPECT_TRUE(InkBox(Shot(*combo), textArea, face).isEmpty());

    combo->setItems({QString::fromUtf8("每日"), QString::fromUtf8("每週")});
    // InkBox with a colour finds what differs from that colour. The entry's ink starts at columns
    // 5 to 7 and is vertically centred within 4 rows.
    const QRect ink = InkBox(Shot(*combo), textArea, face);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 5);
    EXPECT_LE(ink.left(), 7);
    EXPECT_LE(std::abs(ink.top() - (19 - ink.bottom())), 4);
}

TEST_F(ComboFixture, IconsShowTheFileNameOnly)
{
    // A real file on disk lets the file's icon be looked up.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("some/deep/folder")));
    const QString path = dir.filePath(QStringLiteral("some/deep/folder/x.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text\n");
    file.close();
    combo->setShowIcons(true);
    combo->setItems({path});
    const QImage img = Shot(*combo);
    // Only the last path component is drawn, starting at column 20 to the right of the 16-pixel
    // icon, and it is no wider than "x.txt".
    const QRect text = InkBox(img, QRect(20, 2, 110, 16), IsDark);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_GE(text.left(), 20);
    EXPECT_LE(text.right(), 20 + QFontMetrics(combo->font()).horizontalAdvance(QStringLiteral("x.txt")));
    EXPECT_FALSE(InkBox(img, QRect(3, 1, 16, 17), kFace).isEmpty()); // the file's icon
}

TEST_F(ComboFixture, PickingADifferentEntryFiresOnChange)
{
    combo->setItems({QStringLiteral("POP3"), QStringLiteral("HOTMAIL"), QStringLiteral("YAHOO")});
    QSignalSpy changed(combo, &TNextComboBox::OnChange);
    QRect geometry;
    QStringList texts;
    dropDown([&](QMenu& menu) {
        geometry = menu.geometry();
        for (QAction* a : menu.actions())
            texts << a->text();
        // Each list row is 20 pixels high, matching the step MenuPosition uses.
        EXPECT_EQ(menu.actionGeometry(menu.actions().at(1)).height(), 20);
        pick(menu, 2);
    });
    const QPoint boxOnScreen = combo->mapToGlobal(QPoint(0, 0));
    // With index 0 the list opens 5 rows above the box, as wide as the combo.
    EXPECT_EQ(geometry.topLeft(), boxOnScreen - QPoint(0, 5));
    EXPECT_EQ(geometry.width(), combo->width());
    EXPECT_EQ(texts, QStringList({QStringLiteral("POP3"), QStringLiteral("HOTMAIL"), QStringLiteral("YAHOO")}));
    EXPECT_EQ(combo->ItemIndex(), 2);
    EXPECT_EQ(combo->Text(), QStringLiteral("YAHOO"));
    EXPECT_EQ(changed.count(), 1);

    // Opened again, the list puts the current entry on the box.
    dropDown([&](QMenu& menu) {
        geometry = menu.geometry();
        pick(menu, 2);
    });
    // With index 2 the list is raised by two rows more, so entry 2 sits on the box. Picking the
    // entry that is already current emits no OnChange.
    EXPECT_EQ(geometry.top(), boxOnScreen.y() - 2 * 20 - 5);
    EXPECT_EQ(changed.count(), 1); // the same entry: no change

    combo->setStyle(TNextComboBox::cbNormal);
    dropDown([&](QMenu& menu) {
        geometry = menu.geometry();
        pick(menu, 0);
    });
    // The flat style drops the list just below the 20-row box.
    EXPECT_EQ(geometry.topLeft(), boxOnScreen + QPoint(0, 20));
    EXPECT_EQ(combo->ItemIndex(), 0);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(ComboFixture, AmpersandsAreNoAccelerators)
{
    combo->setItems({QStringLiteral("R&D"), QStringLiteral("&Sales")});
    QStringList texts;
    dropDown([&](QMenu& menu) {
        for (QAction* a : menu.actions())
            texts << a->text();
        QTest::keyClick(&menu, Qt::Key_S);
        EXPECT_TRUE(menu.isVisible());
    });
    // Ampersands are doubled in the action texts so the menu shows them literally rather than
    // taking them as accelerators. Pressing S therefore picks nothing and leaves the list open.
    EXPECT_EQ(texts, QStringList({QStringLiteral("R&&D"), QStringLiteral("&&Sales")}));
    EXPECT_EQ(combo->ItemIndex(), 0);
}

TEST_F(ComboFixture, EmptyListOpensNothingToPick)
{
    QSignalSpy changed(combo, &TNextComboBox::OnChange);
    int rows = -1;
    // An empty list still opens a menu, with no actions in it.
    dropDown([&](QMenu& menu) { rows = int(menu.actions().size()); });
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(combo->Text().isEmpty());
}

TEST_F(ComboFixture, MouseDownComesAfterTheListClosedAndModifiersOpenNothing)
{
    combo->setItems({QStringLiteral("a"), QStringLiteral("b")});
    std::vector<bool> listOpenAtMouseDown;
    QObject::connect(combo, &TNextComboBox::OnMouseDown,
            [&](QMouseEvent*) { listOpenAtMouseDown.push_back(QApplication::activePopupWidget() != nullptr); });
    dropDown([&](QMenu& menu) { pick(menu, 1); });
    // OnMouseDown fires only after the list has closed, so no popup is active at that moment.
    EXPECT_EQ(listOpenAtMouseDown, std::vector<bool>({false}));
    EXPECT_EQ(combo->ItemIndex(), 1);

    // A left click with Shift or Ctrl opens no list, and neither does a right click.
    for (auto modifiers : {Qt::ShiftModifier, Qt::ControlModifier}) {
        QTest::mouseClick(combo, Qt::LeftButton, modifiers, QPoint(30, 10));
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    QTest::mouseClick(combo, Qt::RightButton, {}, QPoint(30, 10));
    // Four presses: one from the dropdown click, two modified clicks and the right click. Each one
    // emits OnMouseDown.
    EXPECT_EQ(listOpenAtMouseDown.size(), 4u);
    EXPECT_EQ(combo->ItemIndex(), 1);
}

TEST(ComboMenuItems, CellsInBothStyles)
{
    ensureQtApp();
    const QRgb back = qRgb(210, 230, 210);
    // Draws one list cell on an image prefilled with (1, 2, 3), so pixels left as that colour show
    // where the cell draws nothing.
    const auto draw = [&](TNextComboBox::StyleKind style, bool selected, bool current) {
        QImage img(120, 20, QImage::Format_RGB32);
        img.fill(qRgb(1, 2, 3));
        QPainter p(&img);
        TNextComboBox::ItemLook look;
        look.caption = QStringLiteral("POP3");
        look.selected = selected;
        look.current = current;
        TNextComboBox::DrawMenuItem(p, style, img.rect(), look, QColor(back), Qt::black);
        return img;
    };
    const QRgb untouched = qRgb(1, 2, 3);
    const QRgb navy = qRgb(0, 0, 128), lilac = qRgb(182, 189, 210);

    // A selected cbNormal cell fills only rows 2 to 17 with navy. Rows 0, 1, 18 and 19 stay
    // untouched.
    QImage img = draw(TNextComboBox::cbNormal, true, false);
    ExpectPixels(img, {
        {0, 1, untouched},
        {0, 2, navy},
        {119, 17, navy},
        {119, 18, untouched},
        {60, 5, lilac},
    });
    // An unselected cbNormal cell fills the whole 20 rows with white under its caption.
    img = draw(TNextComboBox::cbNormal, false, false);
    EXPECT_EQ(img.pixel(0, 0), kWhite);
    EXPECT_EQ(img.pixel(119, 19), kWhite);
    EXPECT_FALSE(InkBox(img, QRect(5, 3, 60, 15), kWhite).isEmpty());

    // A cbNext cell is a raised cell of rows 0 to 18 that leaves the last row untouched. A cell
    // that is not current has no glyph.
    img = draw(TNextComboBox::cbNext, false, false);
    ExpectPixels(img, {
        {0, 0, kBlack},
        {119, 18, kBlack},
        {60, 19, untouched},  // a row short of the next cell
        {1, 1, kWhite},
        {118, 17, kGray},
        {60, 17, kGray},
        {100, 10, back},  // no glyph
    });
    // A selected, current cbNext cell fills all 20 rows and carries the same glyph that the box
    // draws.
    img = draw(TNextComboBox::cbNext, true, true);
    ExpectPixels(img, {
        {119, 19, kBlack},
        {60, 10, kWhite},
        {120 - 7, 11, kBlack},  // the current entry's glyph
        {120 - 11, 8, kFace},
    });
}
