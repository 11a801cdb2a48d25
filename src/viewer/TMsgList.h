#pragma once

#include "viewer/core/MsgListCore.h"

#include <QDialog>
#include <QPoint>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class DesktopOpener;
class TImgBtn;
class TPopupMenu;
class TTransparentMemo;
class WatcherSession;
class WindowOpener;
struct SkinData;

// The message viewer: a borderless window cut to the skin's viewer picture,
// the text area over it, five image buttons and a menu. It renders what
// MsgListCore decides and forwards its buttons and menu to it. Shown modally
// by its opener, in the mode it was opened for (reading mail, or a note
// window); a reply asks the opener for a composer.
class TMsgList : public QDialog, private MsgListHost {
    Q_OBJECT
public:
    // `skin`: the current skin (picture, layout; the close command writes
    // the window's position back into it). `onTop`: the main window's
    // on-top mark, which the viewer follows. `windows`: opens the composer.
    TMsgList(WatcherSession& session, SkinData& skin, DesktopOpener& opener, WindowOpener& windows,
             ViewerMode mode, bool onTop, QWidget* parent = nullptr);
    ~TMsgList() override;

    TTransparentMemo* Mess = nullptr;
    TImgBtn* PrevBtn = nullptr;
    TImgBtn* NextBtn = nullptr;
    TImgBtn* ReplyBtn = nullptr;
    TImgBtn* DeleteBtn = nullptr;
    TImgBtn* ExitBtn = nullptr;
    // "n / N" of the message shown, on the button row right of DeleteBtn.
    QLabel* Position = nullptr;
    TPopupMenu* MnuMsg = nullptr;
    QAction* Readmail = nullptr;
    QAction* ReadAllMail = nullptr;
    QAction* Save = nullptr;
    QAction* OpenMemo = nullptr;
    QAction* QuickSav = nullptr;
    QAction* SavMemo = nullptr;
    QAction* CloseMsg = nullptr;

    MsgListCore& Core() { return core_; }

    // What the mode opens with (message `first`, or the note's text and
    // notice), before the window shows; an error of the mail client shows
    // the timeout text.
    void Start() { core_.Start(); }

    void NextClick();
    void PrevClick();
    void DeleteClick();
    void ReplyClick();
    void SaveClick();
    void OpenMemoClick();
    void SavMemoClick();
    void QuickSavClick();
    void CloseMsgClick();
    void MnuMsgPopup();

    // ---- Process ties (tests replace them) ----
    // A save or open dialog: `filter` in the classic "text|pattern|…" form,
    // `filterIndex` the entry chosen first. Empty when cancelled; otherwise
    // the name and the index of the entry chosen.
    struct FileChoice {
        std::string file;
        int filterIndex = 0;
    };
    std::function<FileChoice(bool save, const std::string& filter, int filterIndex, const std::string& proposed)>
        ChooseFile;
    std::function<void(const std::string&)> ShowMessage;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // MsgListHost
    void ShowLines(const TTextLines& lines) override;
    void ReplaceFirstLine(const std::string& line) override;
    void OpenAddress(const std::string& url) override;
    void OpenComposer(const ComposeMode& mode) override;
    void ShowNotice(const std::string& notice) override;
    void EnableCommands(bool enabled) override;
    TTextLines TypedLines() const override;
    DeleteAnswer ConfirmDelete() override;
    void ShowPosition(const std::string& position) override;

    void FormShow();
    void CreateComponents();
    void CreateMenu();
    void PlaceButtons();
    void PlacePosition();
    QSize ScreenSize() const;

    WatcherSession& session_;
    SkinData& skin_;
    DesktopOpener& opener_;
    WindowOpener& windows_;
    MsgListCore core_;
    bool onTop_ = false;
    bool dragging_ = false;
    QPoint dragOrigin_;
};
