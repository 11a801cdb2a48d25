#pragma once

#include <QLocale>
#include <QString>

// The locale's long time format for a reminder's time of day: without the
// time-zone field (the time is the wall clock's wherever the user is) and
// with the day-period field some locales use (zh_TW "B", which Qt prints as
// a literal letter) written as the AM/PM field Qt can show.
QString WallClockFormat(const QLocale& locale = QLocale());
