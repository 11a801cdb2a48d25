#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <initializer_list>
#include <string>

class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeWidget;
class QWidget;
class TNextCheckBox;
class TNextComboBox;
class TNextGrpBox;

// The building blocks the dialogs share: their controls in the dialogs'
// look, placed at fixed positions, and the text conversions.
namespace dialogparts {

// Edit fields and lists share this background.
inline const QColor kFieldColour(244, 244, 240);

inline QString Q(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text);   // user text: UTF-8, else Big5
inline std::string S(const QString& text) { return text.toStdString(); }

void Paint(QWidget* w);
// A dialog of fixed client size with its caption, the system menu and a
// close box, in the dialogs' font.
void FixedDialog(QDialog* dialog, const char* caption, int width, int height);
// A warning box captioned `caption` over `parent`.
std::function<void(const std::string&)> WarningBox(QWidget* parent, const char* caption);
// The question that pins a server certificate: true only for Yes (No is
// the default, so a stray Return trusts nothing).
std::function<bool(const std::string&)> TrustQuestion(QWidget* parent);
TNextGrpBox* Group(QWidget* parent, const char* caption, int x, int y, int w, int h);
// The banner across a dialog's top (or down its side): its caption, an
// optional comment and the program's icon.
TNextGrpBox* Banner(QWidget* parent, const char* name, const char* caption, const char* comment, int w, int h);
TNextGrpBox* Button(QWidget* parent, const char* caption, int x, int y, int w = 70);
TNextCheckBox* Check(QWidget* parent, const char* caption, int x, int y, int w);
// A label whose "&" letter moves the focus to `buddy`, when given.
QLabel* Label(QWidget* parent, const char* text, int x, int y, int w = -1, QWidget* buddy = nullptr);
// Plain text wrapped in a box, from its top left corner.
QLabel* Note(QWidget* parent, const char* text, int x, int y, int w, int h);
QLineEdit* Edit(QWidget* parent, int x, int y, int w);
// A password field: what is typed shows as "*".
QLineEdit* PasswordEdit(QWidget* parent, int x, int y, int w);
TNextComboBox* Combo(QWidget* parent, std::initializer_list<const char*> items, int x, int y, int w);
QListWidget* List(QWidget* parent, int x, int y, int w, int h);
// The highlighted line, -1 for none. The buttons act on it, whatever put
// it there (a click, the arrow keys, the program), never on the current
// line alone: Ctrl+click or Ctrl+Space takes the highlight away and leaves
// the current line where it was.
int Highlighted(const QListWidget* list);
int Highlighted(const QTreeWidget* view);
// "Name | *.ext" as a file dialog filter: "Name (*.ext)".
QString FileFilter(const char* filter);

}  // namespace dialogparts
