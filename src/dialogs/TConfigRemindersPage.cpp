// The options dialog's reminders page: the reminder list, edited in place
// or through the fields under it.
#include "dialogs/TConfig.h"

#include "config/DateTime.h"
#include "controls/TNextCheckBox.h"
#include "controls/TNextComboBox.h"
#include "controls/TNextGrpBox.h"
#include "dialogs/ConfigTexts.h"
#include "dialogs/DialogParts.h"
#include "watcher/core/WallClockFormat.h"

#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QTimeEdit>
#include <QTreeWidget>

#include <algorithm>

using namespace dialogparts;

namespace {

// The reminder list's date and time columns at least, and its text column
// at least when they take more.
constexpr int kDateColumn = 70;
constexpr int kTimeColumn = 58;
// kEventColumnMin is the floor the event column keeps in FitDateColumn when the date and time
// columns grow.
constexpr int kEventColumnMin = 100;

}  // namespace

// Builds the reminders page: the enable switch, the reminder tree, and the text, date, time and
// repeat fields with Add, Change and Remove. Every edit goes through reminders_, and the tree is
// redrawn from it by RenderReminders.
QWidget* TConfig::BuildRemindPage()
{
    auto* page = new QWidget(this);
    const int w = kPageWidth - 4;
    TNextGrpBox* group = Group(page, ConfigTexts::GrpRemind, 0, 0, w, 342);
    ChkRemind = Check(group, ConfigTexts::ChkRemind, 10, 20, 300);
    ChkRemind->setObjectName("ChkRemind");

    LV = new QTreeWidget(group);
    LV->setObjectName("LV");
    LV->setGeometry(10, 40, 378, 170);
    LV->setRootIsDecorated(false);
    LV->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV->setSelectionMode(QAbstractItemView::SingleSelection);
    LV->setHeaderLabels({Q(ConfigTexts::ColEvent), Q(ConfigTexts::ColDate), Q(ConfigTexts::ColTime),
                         Q(ConfigTexts::ColRepeat)});
    LV->header()->setSectionsClickable(false);
    LV->header()->setDefaultAlignment(Qt::AlignCenter);
    LV->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    // The starting widths, 170 + 70 + 58 + 56 = 354, fit the 378-wide view; FitDateColumn adjusts
    // them once rows exist.
    for (auto [column, width] : {std::pair{0, 170}, {1, 70}, {2, 58}, {3, 56}})
        LV->setColumnWidth(column, width);
    // The edit key or a click on the selected row opens a caption for in-place editing. The
    // itemChanged handler accepts changes to column 0 only.
    LV->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    Paint(LV);
    // Arrow keys move the selection and load the editor, as a click does;
    // a click on the selected row loads it again.
    const auto selectReminder = [this] {
        // Select returns null for an index outside the list; the fields are then left as they are.
        if (const TRemind* r = reminders_->Select(Highlighted(LV)))
            LoadReminder(*r);
    };
    connect(LV, &QTreeWidget::itemSelectionChanged, this, selectReminder);
    connect(LV, &QTreeWidget::itemClicked, this, selectReminder);
    connect(LV, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column != 0)
            return;
        // Selecting by the edited row's index first makes Rename act on that row, not on whichever
        // row was selected before.
        const TRemind* r = reminders_->Select(LV->indexOfTopLevelItem(item));
        if (!r)
            return;
        const std::string text = S(item->text(0));
        // An edit that leaves the text as it was makes no Rename call.
        if (text == r->text)
            return;
        if (!reminders_->Rename(text)) {
            // Blocking signals keeps the restored text from re-entering this handler.
            const QSignalBlocker block(LV);
            item->setText(0, Q(r->text));   // an empty caption is refused
        }
    });

    MemoEdit = Edit(group, 80, 219, 308);
    MemoEdit->setObjectName("MemoEdit");
    Label(group, ConfigTexts::MemoText, 10, 222, -1, MemoEdit);
    ChkDate = new QDateEdit(group);
    Label(group, ConfigTexts::MemoDate, 10, 248, -1, ChkDate);
    ChkDate->setObjectName("ChkDate");
    ChkDate->setCalendarPopup(true);
    // The system locale's short date format is also what column 1 uses in RenderReminders, so the
    // field and the list show dates alike.
    ChkDate->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    ChkDate->setGeometry(80, 245, 110, 20);
    ChkTime = new QTimeEdit(group);
    Label(group, ConfigTexts::MemoTime, 200, 248, -1, ChkTime);
    ChkTime->setObjectName("ChkTime");
    ChkTime->setDisplayFormat(WallClockFormat());
    ChkTime->setGeometry(270, 245, 118, 20);
    Label(group, ConfigTexts::Repeat, 10, 274);
    QStringList repeats;
    // The combo items follow kRepeatItems in order, so ItemIndex is the repeat code passed to Add
    // and Modify, and LoadReminder sets rappel back as an index.
    for (const char* item : ReminderEditor::kRepeatItems)
        repeats << Q(item);
    LstRep = new TNextComboBox(group);
    LstRep->setObjectName("LstRep");
    LstRep->setItems(repeats);
    LstRep->setGeometry(80, 271, 110, TNextComboBox::kHeight);

    auto* add = Button(group, ConfigTexts::Add, 80, 305);
    auto* modif = Button(group, ConfigTexts::Change, 160, 305);
    auto* del = Button(group, ConfigTexts::Remove, 240, 305);
    add->setObjectName("AddMemo");
    modif->setObjectName("Modif");
    del->setObjectName("DelMemo");
    // Gathers the fields into one struct for Add and Modify. day is the picked date encoded by
    // TryEncodeDate; hour and minute come from the time field and repeat from the combo's index.
    auto editor = [this] {
        struct Fields {
            std::string text;
            double day;
            int hour, minute, repeat;
        } f;
        f.text = S(MemoEdit->text());
        const QDate d = ChkDate->date();
        TryEncodeDate(d.year(), d.month(), d.day(), f.day);
        f.hour = ChkTime->time().hour();
        f.minute = ChkTime->time().minute();
        f.repeat = LstRep->ItemIndex();
        return f;
    };
    connect(add, &TNextGrpBox::OnClick, this, [this, editor] {
        auto f = editor();
        // Blank shows a message. Any outcome other than Done returns with the fields as typed.
        // Done redraws and clears only the text, so the date, time and repeat carry over to the
        // next reminder.
        const ReminderEditor::Outcome done = reminders_->Add(f.text, f.day, f.hour, f.minute, f.repeat);
        if (done == ReminderEditor::Outcome::Blank)
            ShowMessage(ConfigTexts::BlankMemo);
        if (done != ReminderEditor::Outcome::Done)
            return;
        RenderReminders();
        MemoEdit->clear();
    });
    connect(modif, &TNextGrpBox::OnClick, this, [this, editor] {
        auto f = editor();
        // Modify redraws only on Done and keeps all fields in either case.
        const ReminderEditor::Outcome done = reminders_->Modify(f.text, f.day, f.hour, f.minute, f.repeat);
        if (done == ReminderEditor::Outcome::Blank)
            ShowMessage(ConfigTexts::BlankMemo);
        if (done == ReminderEditor::Outcome::Done)
            RenderReminders();
    });
    connect(del, &TNextGrpBox::OnClick, this, [this] {
        // With no selection nothing is deleted and the date and time are not reset.
        if (reminders_->Selected() < 0)
            return;
        reminders_->Delete();
        RenderReminders();
        // After a delete, the date and time go back to now; the text box keeps its contents.
        ChkDate->setDate(QDate::currentDate());
        ChkTime->setTime(QTime::currentTime());
    });
    return page;
}

// Resets the editor's state through Show, clears the text, sets the date and time to now and draws
// the list.
void TConfig::RemindShow()
{
    reminders_->Show();
    MemoEdit->clear();
    ChkDate->setDate(QDate::currentDate());
    ChkTime->setTime(QTime::currentTime());
    RenderReminders();
}

void TConfig::RenderReminders()
{
    // Blocking signals keeps clear and setCurrentItem from reaching the selection and itemChanged
    // handlers while the rows are rebuilt.
    const QSignalBlocker block(LV);
    // The selected index is read before clearing so it can be restored. If it is out of range
    // afterwards, for example after the last row was deleted, no row is left current.
    const int selected = reminders_->Selected();
    LV->clear();
    const QLocale locale;
    const TRemindList& list = reminders_->List();
    for (int i = 0; i < list.Count(); ++i) {
        const TRemind* r = list.ObjectAt(i);
        if (!r)
            continue;
        const CalendarDate d = DecodeDate(r->date);
        const ClockTime t = DecodeTime(r->time);
        auto* item = new QTreeWidgetItem(LV);
        // Each row is editable, so the edit triggers set up in BuildRemindPage can open its
        // caption.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setText(0, Q(r->text));
        item->setText(1, locale.toString(QDate(d.year, d.month, d.day), QLocale::ShortFormat));
        item->setText(2, locale.toString(QTime(t.hour, t.minute, 0), WallClockFormat(locale)));
        item->setText(3, Q(ReminderEditor::RepeatText(r->rappel)));
        for (int c = 1; c < 4; ++c)
            item->setTextAlignment(c, Qt::AlignCenter);
    }
    // The columns are fitted after the rows are in, so their widths follow the shown texts.
    FitDateColumn();
    if (selected >= 0 && selected < LV->topLevelItemCount())
        LV->setCurrentItem(LV->topLevelItem(selected));
    else
        LV->setCurrentItem(nullptr);
}

// The date and time columns each grow to their contents, but never below 70 and 58. The event
// column takes what the viewport leaves, never below 100. Example: date 82, time 64 and repeat 56
// make 202; a 378-wide view with a frame width of 1 leaves 378 − 2 − 202 = 174 for column 0.
void TConfig::FitDateColumn()
{
    // The locale's short date ("13 Dec 2026") and long time ("23:00:00")
    // are wider than the design's 70 and 58 pixels: they take what they
    // need, the text column gives it up.
    for (auto [column, least] : {std::pair{1, kDateColumn}, std::pair{2, kTimeColumn}}) {
        LV->resizeColumnToContents(column);
        LV->setColumnWidth(column, std::max(least, LV->columnWidth(column)));
    }
    const int others = LV->columnWidth(1) + LV->columnWidth(2) + LV->columnWidth(3);
    LV->setColumnWidth(0, std::max(kEventColumnMin, LV->width() - 2 * LV->frameWidth() - others));
}

void TConfig::LoadReminder(const TRemind& r)
{
    MemoEdit->setText(Q(r.text));
    const CalendarDate d = DecodeDate(r.date);
    ChkDate->setDate(QDate(d.year, d.month, d.day));
    const ClockTime t = DecodeTime(r.time);
    ChkTime->setTime(QTime(t.hour, t.minute, 0));
    // rappel serves directly as the combo index, matching the kRepeatItems order the combo was
    // filled in.
    LstRep->setItemIndex(r.rappel);
    // A code this version does not know is shown as it stands.
    if (r.rappel >= std::size(ReminderEditor::kRepeatItems))
        LstRep->setText(Q(ReminderEditor::RepeatText(r.rappel)));
}
