/*
 * The skinned message viewer: a frameless modal dialog whose memo, five image buttons, position
 * label and popup menu are built once in the constructor and laid out from the skin's ViewerLayout
 * each time it is shown. Buttons and menu entries forward to MsgListCore, which calls back into
 * the window through ShowLines, EnableCommands, ConfirmDelete and the other host methods. Dragging
 * uses WindowDrag, and every way of closing leads to CloseMsgClick, which stores the window's
 * position into the skin so the next show reopens there.
 */
#include "viewer/TMsgList.h"

#include "controls/ImageFileCache.h"
#include "controls/QuestionBox.h"
#include "controls/TImgBtn.h"
#include "controls/TPopupMenu.h"
#include "platform/DesktopOpener.h"
#include "skin/RegionFromBitmap.h"
#include "skin/SkinData.h"
#include "skin/SkinLoader.h"
#include "skin/WindowDrag.h"
#include "viewer/TTransparentMemo.h"
#include "viewer/core/MsgListTexts.h"
#include "watcher/core/WatcherSession.h"
#include "watcher/core/WindowOpener.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <QWindow>

#include <algorithm>
#include <filesystem>

namespace {

// The classic "text|pattern|text|pattern" filter as Qt's name filters.
QStringList NameFilters(const std::string& classic)
{
    // E.g. "Text files (*.txt)|*.txt|All|*.*" gives "Text files (*.txt)" and "All (*.*)": text
    // before "(" is kept and the pattern is re-added; an odd trailing part is dropped.
    QStringList parts = QString::fromUtf8(classic.c_str()).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i];
        const qsizetype paren = text.indexOf(u'(');
        if (paren >= 0)
            text.truncate(paren);
        filters << text.trimmed() + " (" + parts[i + 1].trimmed() + ")";
    }
    return filters;
}

QString LastFolder()
{
    // A function-local static, set to the home folder on the first call; nothing here updates it.
    static QString folder = QDir::homePath();
    return folder;
}

} // namespace

TMsgList::TMsgList(WatcherSession& session, SkinData& skin, DesktopOpener& opener, WindowOpener& windows,
                   ViewerMode mode, bool onTop, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), session_(session), skin_(skin), opener_(opener),
      windows_(windows), core_(session, *this, std::move(mode)), onTop_(onTop)
{
    ShowMessage = [this](const std::string& message) {
        QMessageBox::critical(this, QString::fromUtf8(MsgListTexts::Caption), QString::fromStdString(message));
    };
    // A cancelled dialog returns an empty file; filterIndex is -1 when the chosen filter is not in
    // the list.
    ChooseFile = [this](bool save, const std::string& filter, int index, const std::string& proposed) {
        const QStringList filters = NameFilters(filter);
        QFileDialog dialog(this);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setNameFilters(filters);
        // An out-of-range index leaves Qt's default filter selected.
        if (index >= 0 && index < filters.size())
            dialog.selectNameFilter(filters[index]);
        dialog.setDirectory(LastFolder());
        dialog.selectFile(QString::fromStdString(proposed));
        FileChoice choice;
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return choice;
        choice.file = dialog.selectedFiles().front().toStdString();
        choice.filterIndex = int(filters.indexOf(dialog.selectedNameFilter()));
        return choice;
    };
    CreateComponents();
}

TMsgList::~TMsgList() = default;

void TMsgList::CreateComponents()
{
    setObjectName("MsgList");
    setWindowTitle(QString::fromUtf8(MsgListTexts::Caption));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setModal(true);

    Mess = new TTransparentMemo(this);
    Mess->setObjectName("Mess");
    Mess->setContextMenuPolicy(Qt::NoContextMenu);  // the window's menu instead

    struct Btn {
        TImgBtn*& button;
        const char* name;
        const char* hint;
        void (TMsgList::*click)();
    };
    for (const Btn& b : {Btn{PrevBtn, "PrevBtn", MsgListTexts::PrevHint, &TMsgList::PrevClick},
                         Btn{NextBtn, "NextBtn", MsgListTexts::NextHint, &TMsgList::NextClick},
                         Btn{ReplyBtn, "ReplyBtn", MsgListTexts::ReplyHint, &TMsgList::ReplyClick},
                         Btn{DeleteBtn, "DeleteBtn", MsgListTexts::DeleteHint, &TMsgList::DeleteClick},
                         Btn{ExitBtn, "ExitBtn", MsgListTexts::ExitHint, &TMsgList::CloseMsgClick}}) {
        b.button = new TImgBtn(this);
        b.button->setObjectName(b.name);
        b.button->setToolTip(QString::fromUtf8(b.hint));
        // The hint is copied into a std::string, so the lambda holds its own text.
        const std::string hint = b.hint;
        connect(b.button, &TImgBtn::mouseEnter, this, [this, hint] { core_.ShowHint(hint); });
        connect(b.button, &TImgBtn::mouseLeave, this, [this] { core_.HideMsgHint(); });
        connect(b.button, &TImgBtn::clicked, this, b.click);
    }
    Position = new QLabel(this);
    Position->setObjectName("Position");
    Position->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Position->setAttribute(Qt::WA_TransparentForMouseEvents);   // the window drags under it
    CreateMenu();
}

void TMsgList::CreateMenu()
{
    MnuMsg = new TPopupMenu(this);
    MnuMsg->setObjectName("MnuMsg");
    auto item = [this](QAction*& a, const char* name, const char* caption, void (TMsgList::*handler)()) {
        a = MnuMsg->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        // Queued: a fetch or a file dialog runs once the menu has closed.
        if (handler)
            connect(a, &QAction::triggered, this, handler, Qt::QueuedConnection);
    };
    item(Readmail, "Readmail", MsgListTexts::Readmail, nullptr);
    item(ReadAllMail, "ReadAllMail", MsgListTexts::ReadAllMail, nullptr);
    item(Save, "Save", MsgListTexts::Save, &TMsgList::SaveClick);
    MnuMsg->addSeparator();
    item(OpenMemo, "OpenMemo", MsgListTexts::OpenMemo, &TMsgList::OpenMemoClick);
    item(QuickSav, "QuickSav", MsgListTexts::QuickSav, &TMsgList::QuickSavClick);
    item(SavMemo, "SavMemo", MsgListTexts::SavMemo, &TMsgList::SavMemoClick);
    MnuMsg->addSeparator();
    item(CloseMsg, "CloseMsg", MsgListTexts::CloseMsg, &TMsgList::CloseMsgClick);
    // Readmail and ReadAllMail were added with no handler and are connected here to lambdas on the
    // core, queued like the others.
    connect(Readmail, &QAction::triggered, this, [this] { core_.readmailClick(); }, Qt::QueuedConnection);
    connect(ReadAllMail, &QAction::triggered, this, [this] { core_.ReadAllMailClick(); }, Qt::QueuedConnection);
    // Save starts disabled; MnuMsgPopup sets it anew each time the menu opens.
    Save->setEnabled(false);
    connect(MnuMsg, &QMenu::aboutToShow, this, &TMsgList::MnuMsgPopup);
}

QSize TMsgList::ScreenSize() const
{
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // With no screen at all the size falls back to 1024 x 768.
    return s ? s->geometry().size() : QSize(1024, 768);
}

void TMsgList::ShowNotice(const std::string& notice)
{
    // A placeholder: gone as soon as the user types, and never saved.
    Mess->setPlaceholderText(QString::fromStdString(notice));
}

void TMsgList::ShowPosition(const std::string& position)
{
    Position->setText(QString::fromStdString(position));
}

void TMsgList::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TMsgList::FormShow()
{
    ViewerLayout& v = skin_.Viewer;
    const QSize screen = ScreenSize();
    // A position saved on a bigger screen resets to 0 on a smaller one.
    v.memo_posx = SkinLoader::ClampToScreen(v.memo_posx, screen.width());
    v.memo_posy = SkinLoader::ClampToScreen(v.memo_posy, screen.height());

    Mess->setGeometry(v.memo_x, v.memo_y, v.memo_width, v.memo_height);
    QFont font(QString::fromStdString(v.fontname));
    // A skin font size of 0 or below becomes 1, since the point size must be positive.
    font.setPointSize(std::max(1, v.fontsize));
    font.setBold(v.isBold());
    font.setItalic(v.isItalic());
    Mess->setFont(font);
    QPalette p = Mess->palette();
    p.setColor(QPalette::Text, v.fontcolor);
    Mess->setPalette(p);

    move(v.memo_posx, v.memo_posy);
    PlaceButtons();
    PlacePosition();
    // Changing a visible widget's window flags hides it, so the flag goes to the native window
    // when one exists.
    if (QWindow* w = windowHandle())
        w->setFlag(Qt::WindowStaysOnTopHint, onTop_);
    else
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop_);

    const QImage& bitmap = skin_.MsgBitmap;
    if (!bitmap.isNull()) {
        // With no MsgBitmap the window keeps whatever size it had.
        setFixedSize(bitmap.size());
        // An empty region would mean "no mask" to setMask, so it is skipped and the window stays
        // rectangular.
        if (std::optional<SkinOutline> outline = RegionFromBitmap(bitmap); outline && !outline->region.isEmpty())
            setMask(outline->region);
    }
    Mess->setFocus();
}

void TMsgList::PlaceButtons()
{
    const ViewerLayout& v = skin_.Viewer;
    struct Place {
        TImgBtn* button;
        const ViewerButton& skin;
    };
    for (const Place& b : {Place{PrevBtn, v.PrevBtn}, Place{NextBtn, v.NextBtn}, Place{ReplyBtn, v.ReplyBtn},
                           Place{DeleteBtn, v.DeleteBtn}, Place{ExitBtn, v.ExitBtn}}) {
        // A picture that does not load is a broken skin; the window still
        // opens, with the buttons placed so far.
        if (ImageFileCache::load(b.skin.normal, ImageFileCache::Kind::ByExtension).isNull() ||
            ImageFileCache::load(b.skin.select, ImageFileCache::Kind::ByExtension).isNull()) {
            ShowMessage(SkinLoader::kInvalidSkin);
            return;
        }
        b.button->setPicOff(b.skin.normal);
        b.button->setPicOn(b.skin.select);
        b.button->move(b.skin.pos.x, b.skin.pos.y);
        b.button->syncSize();
    }
}

void TMsgList::PlacePosition()
{
    // On the button row, after the delete button and short of any button
    // further right (a skin may put the close button on the same row).
    const QRect del = DeleteBtn->geometry();
    // E.g. a delete button ending at 200 gives a label from 212 to 302, unless a button on the
    // same row starts at 260, which cuts the right end to 254 (width 42).
    const int x = del.right() + 12;
    int right = x + 90;
    for (const TImgBtn* b : {PrevBtn, NextBtn, ReplyBtn, ExitBtn}) {
        const QRect g = b->geometry();
        // Same row means the button overlaps the delete button vertically.
        if (g.left() >= x && g.top() < del.bottom() && g.bottom() > del.top())
            right = std::min(right, g.left() - 6);
    }
    // The width never goes below 0 and the height never below 16.
    const QRect place(x, del.top(), std::max(0, right - x), std::max(del.height(), 16));
    Position->setGeometry(place);
    QFont f = font();
    f.setBold(true);
    // Half the height, held to 11..14: height 16 gives 11 (8 raised), height 30 gives 14.
    f.setPixelSize(std::clamp(place.height() / 2, 11, 14));
    Position->setFont(f);
    // Ink that stands out from the skin's picture under the label.
    QColor ink = Qt::black;
    const QImage& bitmap = skin_.MsgBitmap;
    const QRect under = place.intersected(bitmap.rect());
    if (!under.isEmpty()) {
        long long sum = 0, n = 0;
        // Every second pixel in each direction is sampled, only where the label lies over the
        // bitmap; an average gray below 128 gives white ink, and with no bitmap the ink stays
        // black.
        for (int y = under.top(); y <= under.bottom(); y += 2)
            for (int px = under.left(); px <= under.right(); px += 2, ++n)
                sum += qGray(bitmap.pixel(px, y));
        if (n > 0 && sum / n < 128)
            ink = Qt::white;
    }
    QPalette p = Position->palette();
    p.setColor(QPalette::WindowText, ink);
    Position->setPalette(p);
}

void TMsgList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!skin_.MsgBitmap.isNull())
        p.drawImage(0, 0, skin_.MsgBitmap);
    else
        p.fillRect(rect(), palette().window());
}

void TMsgList::mousePressEvent(QMouseEvent* event)
{
    // A drag starts only on a plain left press with no other button held and no modifier.
    dragging_ = event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton &&
                event->modifiers() == Qt::NoModifier;
    if (dragging_)
        dragOrigin_ = event->globalPosition().toPoint();
}

void TMsgList::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || event->buttons() != Qt::LeftButton)
        return;
    const QPoint p = event->globalPosition().toPoint();
    // Autostick is off, so the viewer never snaps to the screen edges.
    move(WindowDrag::Step(geometry(), dragOrigin_, p, ScreenSize(), false));
    // The origin moves with each step, so the next step moves by the cursor's change since this
    // one.
    dragOrigin_ = p;
}

void TMsgList::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void TMsgList::contextMenuEvent(QContextMenuEvent* event)
{
    // The memo has no context menu of its own, so Qt passes its right clicks up to this window as
    // well.
    MnuMsg->popup(event->globalPos());
}

// ---------------------------------------------------------------- MsgListHost

void TMsgList::ShowLines(const TTextLines& lines)
{
    Mess->SetLines(lines);
    // Each change of lines is followed by UpdateMemo.
    Mess->UpdateMemo();
}

void TMsgList::ReplaceFirstLine(const std::string& line)
{
    Mess->ReplaceFirstLine(line);
    Mess->UpdateMemo();
}

void TMsgList::OpenComposer(const ComposeMode& mode) { windows_.OpenComposer(mode); }

void TMsgList::EnableCommands(bool enabled)
{
    // Close stays: it calls the fetch off and ends the window at once.
    for (QWidget* w : {static_cast<QWidget*>(PrevBtn), static_cast<QWidget*>(NextBtn),
                       static_cast<QWidget*>(ReplyBtn), static_cast<QWidget*>(DeleteBtn)})
        w->setEnabled(enabled);
    // The menu sets its entries anew each time it opens.
    if (!enabled)
        for (QAction* a : {Readmail, ReadAllMail, Save})
            a->setEnabled(false);
}

TTextLines TMsgList::TypedLines() const { return Mess->Lines(); }

MsgListHost::DeleteAnswer TMsgList::ConfirmDelete()
{
    const YesNoAnswer a = AskYesNo(this, QString::fromUtf8(MsgListTexts::Caption),
                                   QString::fromUtf8(MsgListTexts::DeleteQuestion),
                                   QString::fromUtf8(MsgListTexts::DontAskAgain));
    // The answer, and whether the "don't ask again" box was ticked.
    return {a.yes, a.checked};
}

void TMsgList::OpenAddress(const std::string& url)
{
    // If the address cannot be opened, the main window's status line shows it as an error.
    opener_.OpenUrl(url, [this, url] { session_.Host().PaintStatus("-Err : " + url); });
}

// ---------------------------------------------------------------- commands

void TMsgList::NextClick()
{
    if (core_.NextClick() == MsgListCore::Paging::PageDown) {
        // When the core asks to page instead of changing message, a PageDown key event goes
        // straight to the memo.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(Mess, &key);
    }
}

void TMsgList::PrevClick()
{
    if (core_.PrevClick() == MsgListCore::Paging::PageUp) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
        QApplication::sendEvent(Mess, &key);
    }
}

void TMsgList::DeleteClick() { core_.DeleteClick(); }

void TMsgList::ReplyClick() { core_.ReplyClick(); }

void TMsgList::SaveClick()
{
    if (!core_.CanSaveAttachments())
        return;
    const TAttachedFiles& files = core_.Mesg().AttachedFiles;
    for (std::size_t i = 0; i < files.Count(); ++i) {
        // One save dialog per attachment, with filter 1 and the attachment's name proposed; a
        // cancelled dialog skips only that file.
        const FileChoice c = ChooseFile(true, MsgListTexts::SaveFilter, 1, files[i].FileName);
        if (!c.file.empty())
            core_.SaveAttachment(i, c.file);
    }
}

void TMsgList::SavMemoClick()
{
    const FileChoice c = ChooseFile(true, MsgListTexts::SaveFilter, 0, "");
    if (c.file.empty())
        return;
    // The name is built one way for filter 0 and another for every other filter.
    core_.SavMemo(MsgListCore::SavMemoName(c.file, c.filterIndex == 0), Mess->Lines());
}

void TMsgList::QuickSavClick() { core_.QuickSav(Mess->Lines()); }

void TMsgList::OpenMemoClick()
{
    const FileChoice c = ChooseFile(false, MsgListTexts::OpenFilter, 0, "");
    if (!c.file.empty())
        core_.OpenMemo(c.file);
}

void TMsgList::MnuMsgPopup()
{
    const MsgMenuState m = core_.MnuMsgPopup(Mess->HasLines());
    Readmail->setEnabled(m.Readmail);
    ReadAllMail->setEnabled(m.ReadAllMail);
    QuickSav->setEnabled(m.QuickSav);
    // The quick-save caption changes with the core's state.
    QuickSav->setText(QString::fromStdString(m.QuickSavCaption));
    SavMemo->setEnabled(m.SavMemo);
    OpenMemo->setEnabled(m.OpenMemo);
    Save->setEnabled(m.Save);
    SetupMenuDrawing(MnuMsg);
}

void TMsgList::CloseMsgClick()
{
    // A "no" to the discard question leaves the window open and the memo as it was.
    if (core_.AsksBeforeClose() &&
        !AskYesNo(this, QString::fromUtf8(MsgListTexts::Caption), QString::fromUtf8(MsgListTexts::DiscardQuestion)))
        return;
    core_.CloseMsgClick();
    Mess->clear();
    // FormShow reads these at the next show.
    skin_.Viewer.memo_posx = x();
    skin_.Viewer.memo_posy = y();
    // done ends the modal loop with Accepted.
    done(QDialog::Accepted);
}

void TMsgList::closeEvent(QCloseEvent* event)
{
    // The window manager's close (Alt+F4) is the close command.
    event->ignore();
    CloseMsgClick();
}

// Left empty because QDialog's reject would close the dialog on Escape.
void TMsgList::reject()
{
    // Escape is a key of the text area, not a way to lose what was typed.
}
