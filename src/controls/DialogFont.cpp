#include "controls/DialogFont.h"

#include <QFontDatabase>
#include <QStringList>

QString InstalledCjkFamily(const QStringList& preferred)
{
    const QStringList installed = QFontDatabase::families();
    for (const QString& wanted : preferred)
        if (installed.contains(wanted))
            return wanted;
    for (const auto system : {QFontDatabase::TraditionalChinese, QFontDatabase::SimplifiedChinese,
                              QFontDatabase::Japanese, QFontDatabase::Korean}) {
        const QStringList families = QFontDatabase::families(system);
        if (!families.isEmpty())
            return families.front();
    }
    return QString();
}

QString DialogFontFamily()
{
    static const QString family = InstalledCjkFamily(
        {QStringLiteral("新細明體"), QStringLiteral("PMingLiU"), QStringLiteral("AR PL UMing TW")});
    return family;
}

QFont DialogFont()
{
    QFont font;
    const QString family = DialogFontFamily();
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(12);
    return font;
}
