/*
 * Builds the controls the dialogs share, each created as a child of the given parent so Qt deletes
 * it with the dialog. They are placed at fixed pixel positions with no layout and captioned
 * through Q. Edit fields and lists get the shared background through Paint. The message-box
 * helpers return closures holding the parent and caption, so a dialog can keep them as members and
 * call them later. The two Highlighted overloads read the selection, never the current item.
 */
#include "dialogs/DialogParts.h"

#include "controls/DialogFont.h"
#include "controls/TNextCheckBox.h"
#include "controls/TNextComboBox.h"
#include "controls/TNextGrpBox.h"
#include "platform/UserText.h"
#include "dialogs/core/AccountTexts.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProxyStyle>
#include <QTreeWidget>

namespace dialogparts {

// This overload is for user text and goes through DecodeUserText. Program literals take the inline
// const char* overload in the header.
QString Q(const std::string& text) { return DecodeUserText(text); }

void Paint(QWidget* w)
{
    // Only the Base role changes: the background of text fields and item views. The copy keeps
    // every other colour the widget inherited.
    QPalette p = w->palette();
    p.setColor(QPalette::Base, kFieldColour);
    w->setPalette(p);
}

void FixedDialog(QDialog* dialog, const char* caption, int width, int height)
{
    dialog->setWindowTitle(Q(caption));
    dialog->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint
                           | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setFont(DialogFont());
    dialog->setFixedSize(width, height);
}

std::function<void(const std::string&)> WarningBox(QWidget* parent, const char* caption)
{
    // The caption is captured as a pointer, not copied, so it must point to text that lives as
    // long as the returned function, as the texts constants do.
    return [parent, caption](const std::string& text) { QMessageBox::warning(parent, Q(caption), Q(text)); };
}

std::function<bool(const std::string&)> TrustQuestion(QWidget* parent)
{
    return [parent](const std::string& text) {
        return QMessageBox::question(parent, Q(AccountTexts::CertificateCaption), Q(text),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    };
}

TNextGrpBox* Banner(QWidget* parent, const char* name, const char* caption, const char* comment, int w, int h)
{
    auto* b = new TNextGrpBox(parent);
    b->setObjectName(name);
    b->setStyle(TNextGrpBox::cbTop);
    b->setCaption(Q(caption));
    if (comment)
        b->setComment(Q(comment));
    b->setShowIcon(true);
    b->setGeometry(0, 0, w, h);
    return b;
}

TNextGrpBox* Group(QWidget* parent, const char* caption, int x, int y, int w, int h)
{
    auto* g = new TNextGrpBox(parent);
    g->setCaption(Q(caption));
    g->setGeometry(x, y, w, h);
    return g;
}

TNextGrpBox* Button(QWidget* parent, const char* caption, int x, int y, int w)
{
    auto* b = new TNextGrpBox(parent);
    b->setStyle(TNextGrpBox::cbBtn);
    b->setCaption(Q(caption));
    b->setGeometry(x, y, w, 20);
    return b;
}

TNextCheckBox* Check(QWidget* parent, const char* caption, int x, int y, int w)
{
    auto* c = new TNextCheckBox(parent);
    c->setStyle(TNextCheckBox::cbNormal);
    c->setCaption(Q(caption));
    c->setGeometry(x, y, w, 14);
    return c;
}

// A label whose "&" letter moves the focus to `buddy`, when given.
QLabel* Label(QWidget* parent, const char* text, int x, int y, int w, QWidget* buddy)
{
    auto* l = new QLabel(Q(text), parent);
    // Without a buddy the text is forced to plain text, so markup-like text is shown literally
    // rather than read as rich text.
    if (buddy)
        l->setBuddy(buddy);
    else
        l->setTextFormat(Qt::PlainText);
    l->move(x, y);
    // A width above 0 is kept and only the height comes from sizeHint. The default -1 sizes the
    // label to its text.
    if (w > 0)
        l->resize(w, l->sizeHint().height());
    else
        l->adjustSize();
    return l;
}

QLabel* Note(QWidget* parent, const char* text, int x, int y, int w, int h)
{
    auto* l = new QLabel(Q(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(x, y, w, h);
    return l;
}

QLineEdit* Edit(QWidget* parent, int x, int y, int w)
{
    auto* e = new QLineEdit(parent);
    e->setGeometry(x, y, w, 20);
    Paint(e);
    return e;
}

namespace {
// The style's own look, with "*" for each hidden character.
class StarStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
}  // namespace

QLineEdit* PasswordEdit(QWidget* parent, int x, int y, int w)
{
    QLineEdit* e = Edit(parent, x, y, w);
    // setStyle does not take ownership of the style, so parenting it to the field deletes it with
    // the field. Each password field gets its own style.
    auto* style = new StarStyle;
    style->setParent(e);
    e->setStyle(style);
    e->setEchoMode(QLineEdit::Password);
    return e;
}

TNextComboBox* Combo(QWidget* parent, std::initializer_list<const char*> items, int x, int y, int w)
{
    auto* c = new TNextComboBox(parent);
    QStringList list;
    // Items keep the list's order, so an item's position in `items` is its ItemIndex; callers that
    // switch on ItemIndex rely on that.
    for (const char* i : items)
        list << Q(i);
    c->setItems(list);
    c->setGeometry(x, y, w, TNextComboBox::kHeight);
    return c;
}

QListWidget* List(QWidget* parent, int x, int y, int w, int h)
{
    auto* l = new QListWidget(parent);
    l->setGeometry(x, y, w, h);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    Paint(l);
    return l;
}

int Highlighted(const QListWidget* list)
{
    const QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.front());
}

int Highlighted(const QTreeWidget* view)
{
    const QList<QTreeWidgetItem*> items = view->selectedItems();
    // indexOfTopLevelItem gives -1 for a child item, so a selected child counts as no line.
    return items.isEmpty() ? -1 : view->indexOfTopLevelItem(items.front());
}

QString FileFilter(const char* filter)
{
    // "Name | *.ext": the part after the bar is the pattern.
    const QString f = Q(filter);
    const int bar = f.indexOf('|');
    // Without a bar, indexOf gives -1: left(-1) keeps the whole text and mid(0) does too, so
    // "Text" becomes "Text (Text)". Only the first bar splits.
    return f.left(bar).trimmed() + " (" + f.mid(bar + 1).trimmed() + ")";
}

}  // namespace dialogparts
