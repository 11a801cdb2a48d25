// The options dialog's general page: connection, windows, sound and
// scrolling, the mail program.
#include "dialogs/TConfig.h"

#include "controls/TNextCheckBox.h"
#include "controls/TNextComboBox.h"
#include "controls/TNextGrpBox.h"
#include "dialogs/ConfigTexts.h"
#include "dialogs/DialogParts.h"
#include "dialogs/THotKeyEdit.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QSpinBox>

using namespace dialogparts;

namespace {

void Browse(QWidget* parent, QLineEdit* into, const char* filter)
{
    // The dialog opens at the field's current text. Cancelling returns an empty name, which leaves
    // the field as it was.
    const QString file = QFileDialog::getOpenFileName(parent, QString(), into->text(), FileFilter(filter));
    if (!file.isEmpty())
        into->setText(file);
}

// Folders and the files that can be run. (The file model's own permission
// filter cannot say that: asking for executables hides readable files.)
class ProgramsOnly : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        // With any source model other than a file system model, every row is let through.
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        // Folders stay listed so the user can walk into them. A file shows only if it carries an
        // execute permission, whatever its name.
        return info.isDir() || info.isExecutable();
    }
};

// The mail program: Linux programs have no ".exe", so the dialog lists the
// files that can be run (and the folders), whatever their names. Qt's own
// dialog: only it takes a filtering model.
void BrowseProgram(QWidget* parent, QLineEdit* into)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(FileFilter(ConfigTexts::ProgramFilter));
    dialog.setProxyModel(new ProgramsOnly(&dialog));
    // The field holds "program,parameters".
    const QString current = into->text().section(u',', 0, 0).trimmed();
    if (!current.isEmpty()) {
        const QFileInfo info(current);
        dialog.setDirectory(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
        if (!info.isDir())
            dialog.selectFile(info.fileName());
    }
    // The chosen file replaces the whole field, so any parameters after the comma are not carried
    // over.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        into->setText(dialog.selectedFiles().front());
}

}  // namespace

QWidget* TConfig::BuildGeneralPage()
{
    auto* page = new QWidget(this);
    const int w = kPageWidth - 4;

    TNextGrpBox* net = Group(page, ConfigTexts::GrpConnection, 0, 0, w, 92);
    TypConnect = Combo(net, {ConfigTexts::Modem, ConfigTexts::Lan}, 10, 20, 110);
    // The force option applies only to the first entry (modem). The handler reads ChkForce only
    // when the combo changes, by which time the next line has made it.
    connect(TypConnect, &TNextComboBox::OnChange, this, [this] { ChkForce->setEnabled(TypConnect->ItemIndex() == 0); });
    ChkForce = Check(net, ConfigTexts::ChkForce, 140, 23, 240);
    ChkAuto = Check(net, ConfigTexts::ChkAuto, 10, 46, 370);
    ChkMin = Check(net, ConfigTexts::ChkMin, 10, 68, 150);
    Min = new QSpinBox(net);
    // The check interval runs from 1 to 120, in the unit the label beside it names.
    Min->setRange(1, 120);
    Min->setGeometry(165, 65, 50, 20);
    Paint(Min);
    Label(net, ConfigTexts::Minutes, 220, 68);
    CbAll = Check(net, ConfigTexts::CbAll, 260, 68, 135);

    TNextGrpBox* win = Group(page, ConfigTexts::GrpWindows, 0, 94, w, 82);
    ChkAutorun = Check(win, ConfigTexts::ChkAutorun, 10, 20, 170);
    ChkSendTo = Check(win, ConfigTexts::ChkSendTo, 200, 20, 190);
    ChkTray = Check(win, ConfigTexts::ChkTray, 10, 39, 170);
    connect(ChkTray, &TNextCheckBox::OnClick, this, [this] {
        // All current values go to TrayClicked, but only the hide pair's checked and enabled
        // states are copied back. The other controls are left as they are.
        OptionValues v = Values();
        TrayClicked(v);
        ChkHide->setChecked(v.ChkHide);
        ChkReHide->setChecked(v.ChkReHide);
        ChkHide->setEnabled(v.ChkHideEnabled);
        ChkReHide->setEnabled(v.ChkReHideEnabled);
    });
    ChkHide = Check(win, ConfigTexts::ChkHide, 200, 39, 190);
    Label(win, ConfigTexts::HK2, 10, 58);
    HK2 = new THotKeyEdit(win);
    HK2->setGeometry(200, 56, 120, 20);
    Paint(HK2);

    TNextGrpBox* misc = Group(page, ConfigTexts::GrpMisc, 0, 178, w, 82);
    ChkSnd = Check(misc, ConfigTexts::ChkSnd, 10, 22, 125);
    SndFile = Edit(misc, 140, 19, 214);
    auto* sndBr = Button(misc, "...", 358, 19, 32);
    sndBr->setObjectName("SndBr");
    connect(sndBr, &TNextGrpBox::OnClick, this, [this] { Browse(this, SndFile, ConfigTexts::SoundFilter); });
    ChkStick = Check(misc, ConfigTexts::ChkStick, 10, 42, 230);
    CkDisScroll = Check(misc, ConfigTexts::CkDisScroll, 250, 42, 140);
    Label(misc, ConfigTexts::ScrollSpeed, 10, 61);
    // The speed is stored as the entry's position: 0 slow, 1 normal, 2 fast.
    ScrollSpeed = Combo(misc, {ConfigTexts::Slow, ConfigTexts::Normal, ConfigTexts::Fast}, 140, 58, 110);
    ChkNotify = Check(misc, ConfigTexts::ChkNotify, 256, 61, 134);

    TNextGrpBox* client = Group(page, ConfigTexts::GrpMailClient, 0, 262, w, 80);
    ChkMail = Check(client, ConfigTexts::ChkMail, 10, 22, 125);
    MailClient = Edit(client, 140, 19, 214);
    auto* clientBr = Button(client, "...", 358, 19, 32);
    clientBr->setObjectName("BrClient");
    connect(clientBr, &TNextGrpBox::OnClick, this, [this] { BrowseProgram(this, MailClient); });
    Label(client, ConfigTexts::WhenLaunched, 10, 44);
    ChkRAZ = Check(client, ConfigTexts::ChkRAZ, 30, 60, 150);
    ChkReHide = Check(client, ConfigTexts::ChkReHide, 200, 60, 190);

    // The object names let tests and screenshots find each control by name.
    for (auto [widget, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
             {TypConnect, "TypConnect"}, {ChkForce, "ChkForce"}, {ChkAuto, "ChkAuto"}, {ChkMin, "ChkMin"},
             {Min, "Min"}, {CbAll, "CbAll"}, {ChkAutorun, "ChkAutorun"}, {ChkTray, "ChkTray"},
             {ChkHide, "ChkHide"}, {ChkSendTo, "ChkSendTo"}, {HK2, "HK2"}, {ChkSnd, "ChkSnd"},
             {SndFile, "SndFile"}, {ChkStick, "ChkStick"}, {CkDisScroll, "CkDisScroll"},
             {ScrollSpeed, "ScrollSpeed"}, {ChkMail, "ChkMail"}, {MailClient, "MailClient"},
             {ChkRAZ, "ChkRAZ"}, {ChkReHide, "ChkReHide"}, {ChkNotify, "ChkNotify"}})
        widget->setObjectName(name);
    return page;
}
