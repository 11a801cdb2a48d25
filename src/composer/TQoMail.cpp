/*
 * Builds the composer dialog from widgets placed at fixed design coordinates and lays them out
 * again on every resize. Edits, key releases, clicks and drops go to core_, which owns the form
 * state. Render copies that state back into the widgets with rendering_ set, so the textChanged
 * handlers do not write it back into the core. The first show starts the core; a close asks
 * through reject unless it comes from accept, and done tells the core once.
 */
#include "composer/TQoMail.h"

#include "composer/TDragFromShell.h"
#include "controls/DialogFont.h"
#include "controls/QuestionBox.h"
#include "controls/TNextComboBox.h"
#include "controls/TNextGrpBox.h"
#include "platform/UserText.h"
#include "composer/core/QoMailTexts.h"

#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>

namespace {

// The window's design size and places.
constexpr int kWidth = 427;
constexpr int kHeight = 511;
constexpr int kFieldLeft = 90;
constexpr int kEditHeight = 21;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 25;
constexpr int kAttachButtonWidth = 60;
constexpr int kBodyTop = 218;
// The failure line: the dark red of error texts, readable on the dialog face.
const QColor kFailureColour(0xB0, 0x00, 0x00);
// The layout rules measure the window's outer height; a title bar and
// frame take about this much of it.
constexpr int kFrameHeight = 23;
// Base colour of the four single-line fields.
const QColor kFieldColour(244, 244, 240);

// Fixed texts are UTF-8 literals; strings from the core go through DecodeUserText.
QString Q(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return DecodeUserText(text); }

// The Windows key code the completion rules know, 0 for a typed key.
int KeyCode(int qtKey)
{
    // Backspace, Tab, navigation keys and Delete come back as codes the core treats as editing
    // keys and never completes on; Escape (27) makes the core empty the field.
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Escape: return 27;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Delete: return 46;
    // Modifiers alone type nothing either.
    case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta: case Qt::Key_AltGr: return 16;
    default: return 0;
    }
}

// setText moves the caret to the end and drops any selection, so it is skipped when the text is
// already equal; a Render during typing or right after a completion leaves both alone.
void SetTextKeepingCaret(QLineEdit* edit, const std::string& text)
{
    const QString q = Q(text);
    if (edit->text() != q)
        edit->setText(q);
}

}  // namespace

TQoMail::TQoMail(WatcherSession& session, ComposeMode mode, QWidget* parent)
    : QDialog(parent),
      // The send's events come back as queued events of this window, and
      // go with it.
      core_(session, std::move(mode), *this,
            [this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); })
{
    setObjectName("QoMail");
    setWindowTitle(Q(QoMailTexts::FormCaption));
    setFont(DialogFont());
    setSizeGripEnabled(true);
    setMinimumSize(300, 300);
    // Sized before CreateComponents, whose last step lays everything out from width() and
    // height().
    resize(kWidth, kHeight);
    CreateComponents();
    // An empty path, as from a cancelled dialog, is ignored by the core's AddAttachment.
    ChooseAttachment = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QDir::homePath(), Q(QoMailTexts::OpenFilter))
            .toStdString();
    };
    // Centres the design size, not the current one, on the screen's available area.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
}

TQoMail::~TQoMail() = default;

void TQoMail::CreateComponents()
{
    using namespace QoMailTexts;
    Header = new TNextGrpBox(this);
    Header->setObjectName("Header");
    Header->setStyle(TNextGrpBox::cbTop);
    Header->setCaption(Q(QoMailTexts::Header));
    Header->setComment(Q(HeaderComment));
    Header->setGeometry(0, 0, kWidth, 49);

    // Labels sit 3 pixels below their field's top and end 12 pixels before kFieldLeft.
    auto label = [this](const char* name, const char* text, int y) {
        auto* l = new QLabel(Q(text), this);
        l->setObjectName(name);
        l->setGeometry(10, y + 3, kFieldLeft - 12, 16);
        return l;
    };
    auto edit = [this](const char* name, int y) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, kFieldColour);
        e->setPalette(p);
        // Width 200 is temporary; FormConstrainedResize gives every field FromD's width.
        e->setGeometry(kFieldLeft, y, 200, kEditHeight);
        return e;
    };
    Label1 = label("Label1", QoMailTexts::Label1, 57);
    FromD = new TNextComboBox(this);
    FromD->setObjectName("FromD");
    FromD->setGeometry(kFieldLeft, 57, 200, TNextComboBox::kHeight);
    TTo = label("TTo", QoMailTexts::TTo, 83);
    MailTo = edit("MailTo", 83);
    MailTo->setToolTip(Q(MailToHint));
    TTo->setBuddy(MailTo);
    Label3 = label("Label3", QoMailTexts::Label3, 107);
    MailCC = edit("MailCC", 107);
    Label3->setBuddy(MailCC);
    Label5 = label("Label5", QoMailTexts::Label5, 131);
    MailBCC = edit("MailBCC", 131);
    Label5->setBuddy(MailBCC);
    Label2 = label("Label2", QoMailTexts::Label2, 155);
    MailSubj = edit("MailSubj", 155);
    Label2->setBuddy(MailSubj);
    Label4 = label("Label4", QoMailTexts::Label4, 181);
    AttLst = new TNextComboBox(this);
    AttLst->setObjectName("AttLst");
    AttLst->setShowIcons(true);
    AttLst->setGeometry(kFieldLeft, 181, 100, TNextComboBox::kHeight);
    auto button = [this](const char* name, const char* text) {
        auto* b = new TNextGrpBox(this);
        b->setObjectName(name);
        b->setStyle(TNextGrpBox::cbBtn);
        b->setCaption(Q(text));
        // x 0 here and the push buttons' y 0 are placeholders until FormConstrainedResize places
        // them from the right and bottom edges.
        b->setGeometry(0, 181, kAttachButtonWidth, 20);
        return b;
    };
    AddAttach = button("AddAttach", QoMailTexts::AddAttach);
    DelAttach = button("DelAttach", QoMailTexts::DelAttach);
    Line = new QFrame(this);
    Line->setObjectName("Line");
    Line->setFrameShape(QFrame::HLine);
    Line->setFrameShadow(QFrame::Sunken);
    Line->setGeometry(5, kBodyTop - 10, kWidth - 10, 2);
    MailBody = new QPlainTextEdit(this);
    MailBody->setObjectName("MailBody");
    MailBody->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MailBody->setGeometry(10, kBodyTop, kWidth - 20, 200);
    Failure = new QLabel(this);
    Failure->setObjectName("Failure");
    Failure->setWordWrap(true);
    Failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette failurePalette = Failure->palette();
    failurePalette.setColor(QPalette::WindowText, kFailureColour);
    Failure->setPalette(failurePalette);
    // Stays hidden until Render receives a failure text.
    Failure->hide();
    auto push = [this](const char* name, const char* text, int x) {
        auto* b = new QPushButton(Q(text), this);
        b->setObjectName(name);
        b->setGeometry(x, 0, kButtonWidth, kButtonHeight);
        return b;
    };
    BtSend = push("BtSend", QoMailTexts::BtSend, 10);
    BtSend->setDefault(true);
    BtStop = push("BtStop", QoMailTexts::BtStop, 10 + kButtonWidth + 8);
    BtClose = push("BtClose", QoMailTexts::BtClose, 10 + 2 * (kButtonWidth + 8));

    connect(BtSend, &QPushButton::clicked, this, &TQoMail::BtSendClick);
    connect(BtStop, &QPushButton::clicked, this, &TQoMail::BtStopClick);
    connect(BtClose, &QPushButton::clicked, this, &TQoMail::BtCloseClick);
    connect(AddAttach, &TNextGrpBox::OnClick, this, &TQoMail::AddAttachClick);
    connect(DelAttach, &TNextGrpBox::OnClick, this, &TQoMail::DelAttachClick);
    connect(FromD, &TNextComboBox::OnChange, this, [this] { core_.FromDChange(FromD->ItemIndex()); });
    // Only the index is stored and nothing is rendered; the combo box already shows the choice.
    connect(AttLst, &TNextComboBox::OnChange, this, [this] { core_.Form().AttIndex = AttLst->ItemIndex(); });
    connect(MailTo, &QLineEdit::textChanged, this, [this](const QString& t) {
        // Render's own setText arrives here; without the guard it would re-enter MailToChange,
        // which renders again.
        if (rendering_)
            return;
        core_.Form().MailTo = t.toStdString();
        // Recomputes whether Send is enabled, which needs a non-empty To field.
        core_.MailToChange();
    });
    for (auto [e, field] : {std::pair{MailCC, &QoMailForm::MailCC}, std::pair{MailBCC, &QoMailForm::MailBCC},
                            std::pair{MailSubj, &QoMailForm::MailSubj}}) {
        // These fields affect nothing else on the form, so the core is updated without a render.
        connect(e, &QLineEdit::textChanged, this, [this, field](const QString& t) {
            if (!rendering_)
                core_.Form().*field = t.toStdString();
        });
    }
    // Only the address fields get Escape clearing and completion; the subject does not.
    for (QLineEdit* e : {MailTo, MailCC, MailBCC})
        e->installEventFilter(this);
    // Tab walks the fields in the order a message is written.
    QWidget* order[] = {MailTo, MailCC, MailBCC, MailSubj, MailBody, BtSend, BtStop, BtClose};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // Tab leaves the body instead of inserting a tab, so the chain above stays walkable.
    MailBody->setTabChangesFocus(true);

    DragFromShell1 = new TDragFromShell(this);
    DragFromShell1->setObjectName("DragFromShell1");
    connect(DragFromShell1, &TDragFromShell::OnShellDragDrop, this,
            [this](const QString& name, const QString&) { core_.DragFromShell1ShellDragDrop(name.toStdString()); });
    FormConstrainedResize();
}

void TQoMail::FormConstrainedResize()
{
    const int W = width();
    // Height 511 gives H 534, so BtSend's top is 534 - 25 - 33 = 476 and the body ends at 466,
    // which makes it 248 pixels tall.
    const int H = height() + kFrameHeight;
    Line->setGeometry(Line->x(), Line->y(), W - 10, Line->height());
    FromD->setGeometry(FromD->x(), FromD->y(), W - FromD->x() - 20, FromD->height());
    for (QLineEdit* e : {MailTo, MailSubj, MailCC, MailBCC})
        e->setGeometry(e->x(), e->y(), FromD->width(), e->height());
    Header->setGeometry(Header->x(), Header->y(), W - 10, Header->height());
    BtSend->move(BtSend->x(), H - BtSend->height() - 33);
    BtStop->move(BtStop->x(), BtSend->y());
    BtClose->move(BtClose->x(), BtSend->y());
    int bodyBottom = BtSend->y() - 10;
    if (!Failure->isHidden()) {
        // Two lines of the dialog font hold any reason with the server's
        // words beside it; a longer one wraps within them.
        const int h = 2 * Failure->fontMetrics().lineSpacing() + 2;
        Failure->setGeometry(10, BtSend->y() - 6 - h, W - 20, h);
        bodyBottom = Failure->y() - 4;
    }
    MailBody->setGeometry(MailBody->x(), MailBody->y(), W - 20, bodyBottom - MailBody->y());
    // Placed right to left: DelAttach, then AddAttach, then AttLst filling up to AddAttach. At W
    // 427 these give x 347, x 277 and a width of 177.
    DelAttach->move(W - DelAttach->width() - 20, DelAttach->y());
    AddAttach->move(DelAttach->x() - AddAttach->width() - 10, AddAttach->y());
    AttLst->setGeometry(AttLst->x(), AttLst->y(), AddAttach->x() - AttLst->x() - 10, AttLst->height());
}

void TQoMail::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormConstrainedResize();
}

void TQoMail::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show starts the core; a window shown again keeps what was typed.
    if (shown_)
        return;
    shown_ = true;
    core_.FormShow();
}

bool TQoMail::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in an address field empties that field (on its release) and
    // does not reach the window, which it would close.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        (watched == MailTo || watched == MailCC || watched == MailBCC)) {
        // Swallowing the press keeps QDialog from turning Escape into reject.
        event->accept();
        return true;
    }
    // Completion runs on release, after the key has changed the text; auto-repeat releases are
    // skipped, so a held key completes once.
    if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        const int field = watched == MailTo ? 0 : watched == MailCC ? 1 : watched == MailBCC ? 2 : -1;
        if (field >= 0) {
            auto* edit = static_cast<QLineEdit*>(watched);
            // The core has already stored the completed text in its form. For Escape it returns an
            // empty Completion, and the field is emptied.
            if (auto done = core_.CompleteAddress(field, KeyCode(static_cast<QKeyEvent*>(event)->key()))) {
                rendering_ = true;
                const QString text = Q(done->text);
                edit->setText(text);
                // done->typed counts bytes of the stored text; decoding that prefix counts it in
                // UTF-16 units for the selection.
                const int typed = int(Q(done->text.substr(0, done->typed)).size());
                edit->setSelection(int(text.size()), typed - int(text.size()));
                rendering_ = false;
                // rendering_ muted textChanged, so the Send button's state is refreshed here.
                if (field == 0)
                    core_.MailToChange();
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- commands

void TQoMail::BtSendClick()
{
    core_.BtSendClick();
}

void TQoMail::BtStopClick() { core_.BtStopClick(); }

void TQoMail::BtCloseClick() { close(); }

void TQoMail::AddAttachClick()
{
    // Nothing happens unless Render has enabled the button and a chooser is set.
    if (!AddAttach->isEnabled() || !ChooseAttachment)
        return;
    core_.AddAttachment(ChooseAttachment());
}

void TQoMail::DelAttachClick()
{
    if (DelAttach->isEnabled())
        core_.DelAttachClick();
}

void TQoMail::ClearBody() { MailBody->clear(); }

void TQoMail::ClearAttachments()
{
    // Edits the core's form directly and renders it, bypassing the core's own attachment handlers.
    core_.Form().AttLst.clear();
    core_.Form().AttIndex = -1;
    Render(core_.Form());
}

void TQoMail::AddAttachment(const std::string& path) { core_.AddAttachment(path); }

void TQoMail::reject()
{
    // AsksBeforeClose holds only while the core is not closed and the fields, attachments or body
    // differ from the first show. Answering no keeps the window open.
    if (core_.AsksBeforeClose() && !AskYesNo(this, Q(QoMailTexts::FormCaption), Q(QoMailTexts::DiscardQuestion)))
        return;
    QDialog::reject();
}

void TQoMail::done(int result)
{
    // done can be reached more than once, from reject or from accept via CloseWindow. The core
    // hears of the close only once, and FormClose stops a send that is still running.
    if (!closed_) {
        closed_ = true;
        core_.FormClose();
    }
    QDialog::done(result);
}

// ------------------------------------------------------------------- host

void TQoMail::Render(const QoMailForm& form)
{
    // Set for the whole render, so every setText below bypasses the textChanged handlers.
    rendering_ = true;
    QStringList senders;
    for (const std::string& s : form.FromD)
        senders << Q(s);
    // Lists are rebuilt only when their entries differ.
    if (FromD->Items() != senders)
        FromD->setItems(senders);
    // A negative index shows no sender at all.
    if (form.FromIndex < 0)
        FromD->setText(QString());
    else
        FromD->setItemIndex(form.FromIndex);
    SetTextKeepingCaret(MailTo, form.MailTo);
    SetTextKeepingCaret(MailCC, form.MailCC);
    SetTextKeepingCaret(MailBCC, form.MailBCC);
    SetTextKeepingCaret(MailSubj, form.MailSubj);
    QStringList paths;
    for (const std::string& p : form.AttLst)
        paths << Q(p);
    if (AttLst->Items() != paths)
        AttLst->setItems(paths);
    if (paths.isEmpty())
        AttLst->setText(QString());
    else
        AttLst->setItemIndex(form.AttIndex);
    BtSend->setEnabled(form.BtSend);
    BtStop->setEnabled(form.BtStop);
    AddAttach->setEnabled(form.AddAttach);
    DelAttach->setEnabled(form.DelAttach);
    setWindowTitle(Q(form.Caption));
    // Only a change of text or visibility triggers a new layout, since the body's height depends
    // on the failure line.
    if (Failure->text() != Q(form.Failure) || Failure->isHidden() != form.Failure.empty()) {
        Failure->setText(Q(form.Failure));
        Failure->setHidden(form.Failure.empty());
        FormConstrainedResize();
    }
    rendering_ = false;
}

void TQoMail::AppendBody(const std::vector<std::string>& lines)
{
    QStringList text;
    for (const std::string& l : lines)
        text << Q(l);
    // An empty body takes the lines directly; otherwise they start a new paragraph after what is
    // there, as a quote after a signature.
    if (MailBody->document()->isEmpty())
        MailBody->setPlainText(text.join('\n'));
    else
        MailBody->appendPlainText(text.join('\n'));
}

std::vector<std::string> TQoMail::BodyLines() const
{
    std::vector<std::string> out;
    const QString text = MailBody->toPlainText();
    // An empty body yields no lines rather than one empty line; "a\nb" gives {"a", "b"}.
    if (text.isEmpty())
        return out;
    for (const QString& l : text.split('\n'))
        out.push_back(l.toStdString());
    return out;
}

void TQoMail::StartEditing()
{
    // Shows a signature or quote from its start while the To field takes the focus.
    MailBody->moveCursor(QTextCursor::Start);
    MailTo->setFocus();
}

// Keeps the width; the new height is laid out through resizeEvent.
void TQoMail::SetHeight(int height) { resize(width(), height); }

// accept skips reject's question; done still reports the close to the core.
void TQoMail::CloseWindow() { accept(); }
