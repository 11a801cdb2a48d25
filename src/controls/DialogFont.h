#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The configuration dialogs' font: the Traditional Chinese Ming face
// "新細明體" at 12 pixels. Linux desktops rarely have that face, and
// fontconfig's substitute for an unknown name is often a Latin face that
// shows Chinese captions as empty boxes, so the family is picked here: the
// named face when installed, else "AR PL UMing TW" (the same Ming design),
// else any installed Chinese font (then Japanese, Korean), else the default.
QFont DialogFont();

// The family DialogFont uses.
QString DialogFontFamily();

// The first of `preferred` that is installed, else the first installed
// Chinese font (Traditional, then Simplified), then Japanese, then Korean;
// empty when there is none.
QString InstalledCjkFamily(const QStringList& preferred);
