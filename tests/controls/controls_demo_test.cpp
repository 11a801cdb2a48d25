/*
 * Builds one dialog holding each styled control: banner, group, flat, square and button-style
 * group boxes, check boxes in both styles and alignments (one disabled), both combo styles and two
 * web links (one hovered). It grabs the dialog into the PNG named by the environment variable,
 * then opens each combo's list with its second entry highlighted and saves both list grabs side by
 * side in a second PNG. Nothing is asserted about the pictures themselves; only the saves and the
 * list captures are checked.
 */
#include "controls/DialogFont.h"
#include "controls/TNextCheckBox.h"
#include "controls/TNextComboBox.h"
#include "controls/TNextGrpBox.h"
#include "controls/TWebLnk.h"
#include "qt_app.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

// Not a check: renders every styled control to the PNG file named by
// MIRLA_CONTROLS_DEMO, to be looked at (run it with QT_SCALE_FACTOR=2 too).
// Run with --gtest_also_run_disabled_tests.
TEST(ControlsDemo, DISABLED_RenderToPng)
{
    const char* out = std::getenv("MIRLA_CONTROLS_DEMO");
    // Without the variable the test is skipped before any widget is built.
    if (!out)
        GTEST_SKIP() << "MIRLA_CONTROLS_DEMO names no file";
    ensureQtApp();
    QIcon icon;
    // Three pixmap sizes, with the pen width scaled by s / 16, give the window icon a drawn image
    // at each common size.
    for (int s : {16, 32, 48}) {
        QPixmap pm(s, s);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(255, 220, 60));
        p.setPen(QPen(QColor(90, 70, 10), s / 16.0));
        p.drawRect(QRectF(s * 0.1, s * 0.25, s * 0.8, s * 0.55));
        p.drawLine(QPointF(s * 0.1, s * 0.25), QPointF(s * 0.5, s * 0.6));
        p.drawLine(QPointF(s * 0.9, s * 0.25), QPointF(s * 0.5, s * 0.6));
        icon.addPixmap(pm);
    }
    QGuiApplication::setWindowIcon(icon);

    QWidget dialog;
    dialog.setFont(DialogFont());
    // Wide enough for the left column and for the wizard banner at x 505, which is 370 wide.
    dialog.resize(505 + 380, 386 + 70);
    // The background is filled with the Window colour, so the grab shows a solid face behind the
    // controls.
    dialog.setAutoFillBackground(true);
    QPalette pal = dialog.palette();
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    pal.setColor(QPalette::WindowText, Qt::black);
    dialog.setPalette(pal);

    auto* banner = new TNextGrpBox(&dialog);
    banner->setStyle(TNextGrpBox::cbTop);
    banner->setGeometry(0, 0, 100, 343);
    banner->setCaption(QString::fromUtf8("組態"));
    banner->setComment(QString::fromUtf8("Mirla 組態"));

    auto* group = new TNextGrpBox(&dialog);
    group->setGeometry(110, 8, 380, 120);
    group->setCaption(QString::fromUtf8("網際網路連線"));
    const char* checks[] = {"啟動時連線(&C)", "定時檢查郵件(&P)", "檢查所有帳號(&A)"};
    for (int i = 0; i < 3; ++i) {
        auto* c = new TNextCheckBox(group);
        c->setStyle(TNextCheckBox::cbNormal);
        c->setGeometry(12, 24 + 20 * i, 200, 14);
        c->setCaption(QString::fromUtf8(checks[i]));
        // The first and third boxes start checked, so the disabled third shows a checked disabled
        // box.
        c->setChecked(i != 1);
        if (i == 2)
            c->setEnabled(false);
    }
    auto* next = new TNextCheckBox(group);
    next->setGeometry(230, 24, 140, 17);
    next->setCaption(QString::fromUtf8("聲音(&S)"));
    auto* left = new TNextCheckBox(group);
    left->setStyle(TNextCheckBox::cbNormal);
    left->setAlignment(TNextCheckBox::LeftJustify);
    left->setGeometry(230, 48, 140, 14);
    left->setCaption(QString::fromUtf8("靠左(&L)"));
    left->setChecked(true);

    auto* type = new TNextComboBox(group);
    type->setGeometry(230, 78, 140, 20);
    type->setItems({QStringLiteral("POP3"), QStringLiteral("HOTMAIL"), QStringLiteral("YAHOO")});
    auto* repeat = new TNextComboBox(group);
    repeat->setStyle(TNextComboBox::cbNormal);
    repeat->setGeometry(12, 88, 160, 20);
    repeat->setItems({QString::fromUtf8("每日"), QString::fromUtf8("每週")});
    repeat->setItemIndex(1);

    auto* flat = new TNextGrpBox(&dialog);
    flat->setStyle(TNextGrpBox::cbFlat);
    flat->setGeometry(110, 140, 180, 60);
    flat->setColor(QColor(244, 244, 240));
    flat->setCaption(QString::fromUtf8("過濾清單"));
    auto* square = new TNextGrpBox(&dialog);
    square->setStyle(TNextGrpBox::cbSquare);
    square->setGeometry(300, 140, 190, 60);
    square->setColor(QColor(255, 255, 225));
    square->setCaption(QString::fromUtf8("彈出視窗殺手"));

    const char* buttons[] = {"加入 ...", "刪除", "顏色"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new TNextGrpBox(&dialog);
        b->setStyle(TNextGrpBox::cbBtn);
        b->setGeometry(110 + 125 * i, 212, 115, 24);
        b->setCaption(QString::fromUtf8(buttons[i]));
        if (i == 1)
            b->setEnabled(false);
        if (i == 2)
            b->setColor(QColor(0, 128, 255));
    }

    auto* author = new TWebLnk(&dialog);
    author->move(110, 250);
    author->setColor(QColor(0, 0, 255));
    author->setCaption(QString::fromUtf8("作者 : someone@example.org"));
    auto* web = new TWebLnk(&dialog);
    web->move(110, 270);
    web->setColor(QColor(0, 0, 255));
    web->setColorOn(QColor(255, 0, 0));
    web->setCaption(QString::fromUtf8("首頁 : http://example.org/"));
    // The Enter event puts the second link into its hover colour for the picture.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(web, &enter);

    auto* wizard = new TNextGrpBox(&dialog);
    wizard->setStyle(TNextGrpBox::cbTop);
    wizard->setGeometry(505, 0, 370, 52);
    wizard->setCaption(QString::fromUtf8("建立帳號"));
    wizard->setComment(QString::fromUtf8("電子郵件伺服器名稱"));

    dialog.show();
    const QString file = QString::fromLocal8Bit(out);
    // grab renders the widgets directly, so there is no wait for the window to be exposed.
    ASSERT_TRUE(dialog.grab().save(file, "PNG"));

    // The two lists open, hovering their second entry, side by side in
    // "<file>-lists.png".
    type->setItemIndex(1);
    std::vector<QPixmap> lists;
    for (TNextComboBox* box : {type, repeat}) {
        // The timer is armed before each click and runs inside the popup's loop. A failing ASSERT
        // only leaves the lambda, and the size check below then catches the missing grab.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            menu->setActiveAction(menu->actions().at(1));
            lists.push_back(menu->grab());
            menu->close();
        });
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    }
    ASSERT_EQ(lists.size(), 2u);
    // The canvas is sized in device pixels and given the first grab's device pixel ratio, so the
    // drawing below uses logical coordinates. The second list's x position converts the first
    // width back to logical pixels and adds a 10-pixel gap.
    QPixmap both(QSize(lists[0].width() + lists[1].width() + 20, std::max(lists[0].height(), lists[1].height())));
    both.setDevicePixelRatio(lists[0].devicePixelRatio());
    both.fill(Qt::darkCyan);
    {
        QPainter p(&both);
        p.drawPixmap(0, 0, lists[0]);
        p.drawPixmap(int(lists[0].width() / lists[0].devicePixelRatio()) + 10, 0, lists[1]);
    }
    ASSERT_TRUE(both.save(file.chopped(4) + QStringLiteral("-lists.png"), "PNG"));
}
