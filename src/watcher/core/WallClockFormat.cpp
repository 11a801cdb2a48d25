/*
 * Takes the locale's long time format, drops its zone field and rewrites the B period field as AP.
 */
#include "watcher/core/WallClockFormat.h"

#include <QRegularExpression>

QString WallClockFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    // The t run, with any brackets and spaces around it, becomes one space: "h:mm:ss AP t" ends as
    // "h:mm:ss AP" after trimmed().
    static const QRegularExpression zone(QStringLiteral("\\s*\\[?(?<![A-Za-z'])t+(?![A-Za-z'])\\]?\\s*"));
    static const QRegularExpression period(QStringLiteral("(?<![A-Za-z'])B+"));
    format.replace(zone, QStringLiteral(" "));
    format.replace(period, QStringLiteral("AP"));
    return format.trimmed();
}
