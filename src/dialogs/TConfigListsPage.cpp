// The options dialog's two word-list pages: the spam filter's words and the
// pop-up killer's titles, each with the switches under its list.
#include "dialogs/TConfig.h"

#include "controls/TNextCheckBox.h"
#include "controls/TNextGrpBox.h"
#include "dialogs/ConfigTexts.h"
#include "dialogs/DialogParts.h"
#include "dialogs/THotKeyEdit.h"
#include "watcher/core/PopupKiller.h"
#include "watcher/core/WatcherSession.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

using namespace dialogparts;

// Render rebuilds the list widget from the editor's items, then restores the editor's selected row
// and edit text. The signal blocker keeps clear, addItem and setCurrentRow from firing
// itemSelectionChanged. Without it, the select handler would run and overwrite the editor's
// selection with the list's in-between state.
void TConfig::ListPage::Render()
{
    const QSignalBlocker block(list);
    list->clear();
    for (const std::string& entry : editor->List().Items())
        list->addItem(Q(entry));
    list->setCurrentRow(editor->Selected());
    edit->setText(Q(editor->Edit));
}

void TConfig::SaveFiltersNow()
{
    std::string error;
    // With the size limit and author switch in force: the page's boxes are
    // taken back on OK only.
    if (!session_.SaveFilters(&error))
        ReportSaveError(error);
}

void TConfig::SaveKillerNow()
{
    std::string error;
    // On failure the session's message goes to ReportSaveError; success shows nothing.
    if (!session_.SaveKiller(&error))
        ReportSaveError(error);
}

// With filters true this builds the spam-filter page, otherwise the pop-up killer page. Both pages
// share one layout and one set of handlers, and lp ties them to filters_ or killer_.
QWidget* TConfig::BuildListPage(bool filters)
{
    auto* page = new QWidget(this);
    const int w = kPageWidth - 4;
    ListPage& lp = filters ? filters_ : killer_;

    TNextGrpBox* group = Group(page, filters ? ConfigTexts::GrpFilter : ConfigTexts::GrpPopup, 0, 0, w, 342);
    lp.edit = Edit(group, 60, 20, 240);
    Label(group, ConfigTexts::FilterLabel, 10, 23, -1, lp.edit);
    if (!filters)
        lp.edit->setToolTip(Q(ConfigTexts::PopupHint));
    lp.list = List(group, 10, 46, 290, 170);
    auto* add = Button(group, ConfigTexts::Add, 312, 20);
    auto* change = Button(group, ConfigTexts::Change, 312, 46);
    auto* remove = Button(group, ConfigTexts::Remove, 312, 72);
    // The handlers capture a pointer to the ListPage member, so each one reaches filters_ or
    // killer_ for as long as the dialog lives.
    ListPage* p = &lp;
    // Add and Change act on editor->Edit, so the edit box's text is copied in first. A Blank
    // outcome shows a message and leaves the list untouched; any other outcome re-renders.
    auto editThen = [this, p](StringListEditor::Outcome (StringListEditor::*action)()) {
        p->editor->Edit = S(p->edit->text());
        if ((p->editor.get()->*action)() == StringListEditor::Outcome::Blank) {
            ShowMessage(ConfigTexts::BlankEntry);
            return;
        }
        p->Render();
    };
    // The editor takes the highlighted row, and the box then shows the editor's Edit text, so the
    // editor, not the list, decides what the box holds.
    const auto select = [p] {
        p->editor->Select(Highlighted(p->list));
        p->edit->setText(Q(p->editor->Edit));
    };
    connect(lp.list, &QListWidget::itemSelectionChanged, this, select);
    // A click on the row already selected changes no selection, so only itemClicked reloads the
    // box in that case.
    connect(lp.list, &QListWidget::itemClicked, this, select);
    connect(add, &TNextGrpBox::OnClick, this, [editThen] { editThen(&StringListEditor::Add); });
    connect(change, &TNextGrpBox::OnClick, this, [editThen] { editThen(&StringListEditor::Change); });
    // Remove needs no edit text. Render then shows whatever selection the editor keeps after the
    // removal.
    connect(remove, &TNextGrpBox::OnClick, this, [p] {
        p->editor->Remove();
        p->Render();
    });

    // The page's switches under the list.
    auto* options = new QWidget(group);
    // The options start at y 220, just under the list, which ends at 46 + 170 = 216.
    options->setGeometry(0, 220, w, 120);
    if (filters) {
        lp.edit->setObjectName("FilterEdit");
        lp.list->setObjectName("FilterLst");
        add->setObjectName("AddFilt");
        change->setObjectName("NextGrpBox14");
        remove->setObjectName("DelFilt");
        ChkFltr = Check(options, ConfigTexts::ChkFltr, 10, 22, 380);
        ChkAutFltr = Check(options, ConfigTexts::ChkAutFltr, 10, 44, 380);
        // The size box runs from x 220 to 280, so the unit label at 286 sits right after it.
        SizeAtt = Edit(options, 220, 67, 60);
        Label(options, ConfigTexts::SizeAtt, 10, 70, -1, SizeAtt);
        Label(options, ConfigTexts::Kb, 286, 70);
        ChkFltr->setObjectName("ChkFltr");
        ChkAutFltr->setObjectName("ChkAutFltr");
        SizeAtt->setObjectName("SizeAtt");
    } else {
        lp.edit->setObjectName("PopupEdit");
        lp.list->setObjectName("PopupLst");
        add->setObjectName("NextGrpBox15");
        change->setObjectName("NextGrpBox2");
        remove->setObjectName("NextGrpBox16");
        CkPopup = Check(options, ConfigTexts::CkPopup, 10, 22, 380);
        Label(options, ConfigTexts::HK1, 10, 48);
        HK1 = new THotKeyEdit(options);
        HK1->setGeometry(200, 45, 120, 20);
        Paint(HK1);
        CkPopup->setObjectName("CkPopup");
        HK1->setObjectName("HK1");
        // The killer closes browser windows only; the page says which.
        QStringList browsers;
        // The contains test keeps each browser name once, in first-seen order, even when several
        // entries share it.
        for (const BrowserClass& b : BrowserClasses())
            if (!browsers.contains(Q(b.browser)))
                browsers << Q(b.browser);
        QLabel* scope = Note(options, "", 10, 72, w - 20, 46);
        // With two browsers "A" and "B" the note reads KillerScope + "A, B."; with none it is
        // KillerScope + ".".
        scope->setText(Q(ConfigTexts::KillerScope) + browsers.join(", ") + ".");
        scope->setObjectName("PopupScope");
    }
    return page;
}
