// Qt's own texts in the interface's language. The set-up packages bring
// the translation file (qt6-translations-l10n), so it must be there.
#include "controls/QtTranslations.h"
#include "qt_app.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

TEST(QtTranslations, StandardButtonsAndFileDialogsSpeakChinese)
{
    ensureQtApp();
    QTranslator* translator = InstallQtTranslations(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr);

    QMessageBox box(QMessageBox::Question, "Mirla", "?", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8("是(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QString::fromUtf8("否(&N)"));
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("取消"));

    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const auto* accept = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept->text(), QString::fromUtf8("開啟(&O)"));

    // The other tests of this program see Qt's texts as they were.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}
