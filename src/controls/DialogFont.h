#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The configuration dialogs' font: the Traditional Chinese Ming face
// "新細明體" at 12 pixels, after a Latin face (LatinFamily) that draws the
// Latin text. Linux desktops rarely have that face, and
// fontconfig's substitute for an unknown name is often a Latin face that
// shows Chinese captions as empty boxes, so the family is picked here: the
// named face when installed, else "AR PL UMing TW" (the same Ming design),
// else any installed Chinese font (then Japanese, Korean), else the default.
QFont DialogFont();

// The Chinese family DialogFont uses.
QString DialogFontFamily();

// The Latin family DialogFont puts first: DejaVu Sans, else Liberation
// Sans, else Noto Sans; empty when none is installed.
QString LatinFamily();

// The first of `preferred` that is installed, else the first installed
// Chinese font (Traditional, then Simplified), then Japanese, then Korean;
// empty when there is none.
QString InstalledCjkFamily(const QStringList& preferred);
