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

QString LatinFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* wanted : {"DejaVu Sans", "Liberation Sans", "Noto Sans"})
            if (installed.contains(QLatin1String(wanted)))
                return QString::fromLatin1(wanted);
        return QString();
    }();
    return family;
}

QFont DialogFont()
{
    QFont font;
    // The Latin face first, for names, addresses and numbers (the Ming
    // face's "l" is hard to tell from "1"); Chinese is not in it, so each
    // Chinese character falls through to the Ming face after it.
    QStringList families;
    if (!LatinFamily().isEmpty())
        families << LatinFamily();
    if (!DialogFontFamily().isEmpty())
        families << DialogFontFamily();
    if (!families.isEmpty())
        font.setFamilies(families);
    font.setPixelSize(12);
    return font;
}
