#pragma once

#include "config/SettingsEffects.h"
#include "config/StringLists.h"
#include "skin/BitmapTextPainter.h"
#include "skin/SkinLoader.h"
#include "watcher/core/MailClientHost.h"
#include "watcher/core/SettingsView.h"
#include "watcher/core/WindowOpener.h"

#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QDialog;
class QMouseEvent;
class DesktopOpener;
class DesktopWindows;
class PopupKiller;
class LoginPageOpener;
class ShellLinks;
class QTimer;
class TImage;
class TImgBtn;
class TMsgList;
class TQoMail;
class TPopupMenu;
class WatcherNotify;
class WatcherSession;

// The main window: borderless, shaped and drawn by the current skin. It owns
// the watcher session (settings, lists, state, POP3 client, check cycle) and
// is its view: it renders the session's status line and display, carries
// out its timer requests, and forwards buttons, menus, tray clicks and
// hotkeys to it. Other windows receive the session, never this window.
class TMIRLA : public QWidget, public MailClientHost, public SettingsView, public WindowOpener {
    Q_OBJECT
public:
    // `configDir`: the settings folder (already prepared and seeded).
    explicit TMIRLA(const std::string& configDir, QWidget* parent = nullptr);
    ~TMIRLA() override;

    WatcherSession& Session() { return *session_; }

    // ---- Components (names the skin engine and the other parts use) ----
    TImage* STATBMP = nullptr;
    TImage* Online = nullptr;
    TImage* NBMSGBMP = nullptr;
    TImage* FLAG = nullptr;
    TImgBtn* MAIL = nullptr;
    TImgBtn* Connect = nullptr;
    TImgBtn* RefreshBtn = nullptr;
    TImgBtn* Disconnect = nullptr;
    std::vector<QPixmap> ImgLst;

    TPopupMenu* PopMnu = nullptr;
    QAction* Config1 = nullptr;
    QAction* N2 = nullptr;
    TPopupMenu* SkinMnu = nullptr;
    QAction* Otherskin = nullptr;
    QAction* N4 = nullptr;
    QAction* N1 = nullptr;
    QAction* NewMail = nullptr;
    QAction* N6 = nullptr;
    QAction* Cacher = nullptr;
    QAction* OnTop = nullptr;
    QAction* N7 = nullptr;
    QAction* Aide = nullptr;
    QAction* N3 = nullptr;
    QAction* Exit1 = nullptr;

    QTimer* Timer = nullptr;     // check tick
    QTimer* Scroll = nullptr;    // status scroller
    QTimer* TimeMemo = nullptr;  // reminder tick
    QTimer* POPUPK = nullptr;    // pop-up killer tick

    SkinLoader Skin;
    BitmapTextPainter Painter;

    // Tray icon, global hotkeys and the new-mail sound.
    std::unique_ptr<WatcherNotify> Notify;

    // ---- Life ----
    // First showing: settings, skin, optional connect, welcome text, timers.
    // False when the start failed (the program is then ending).
    bool QoInit();
    bool Init();
    // Orderly stop; runs once whichever way the program ends.
    void Shutdown();
    // The session ends (logout, SIGTERM): Shutdown, then close the window
    // and leave the event loop. With a modal window up, every event loop
    // ends first and the shutdown follows once they have unwound.
    void EndSession();
    bool EndRequested() const { return endRequested_; }
    // Mirla.ini keeps the window's place, its skin, the on-top mark and the
    // viewer's place: the settings in memory take them whenever they
    // change, so every save (the options dialog's OK too) and the about
    // page see what is on the screen.
    void KeepWindowState();

    void StopTimers();
    void StartTimers();
    void ApplyOnTop(bool on);

    // ---- Skin and painting ----
    // Loads the skin at Skin.SkinPath() into the window: pictures and places,
    // size, outline, position; then redraws.
    bool LoadSkin();
    void PaintText(TImage* image, const std::string& text, int offset);
    void RefreshDisplay();
    void ShowErr();
    void HideHint();
    void DoScroll();

    // ---- Skin selection and installation ----
    void PopMnuPopup();
    void SkinMenuClick(QAction* entry);
    void OtherSkinClick();
    void InstallDroppedSkin(const std::string& path);
    // The skins folder (Config.skin_dir, else the settings folder's "skins").
    std::string SkinDir() const;

    // ---- Commands and input ----
    void Exit1Click();
    void OnTopClick();
    void NewMailClick();
    void Config1Click();
    void CacherClick();
    void ConnectClick();
    // Runs the mail program; may count the mail as read and hide the window.
    void MAILClick();
    void AideClick();
    // A second start handed over its argument.
    void HandOver(const std::string& argument);
    void CheckAccount(bool advance);
    void TimerTimer();
    void TimeMemoTimer();
    void POPUPKTimer();
    // Tray record: with icon_tray on, tip "Mirla" and the idle icon (added
    // or updated); with it off, the icon is removed.
    void AfficheTray(bool modify);
    // Tray left press and the show/hide hotkey: hide a visible window, show
    // a hidden one.
    void ToggleWindow();

    // ---- Process ties (tests replace them) ----
    // A message box owned by the application, error icon.
    std::function<void(const std::string&)> ShowMessage;
    // Leaves the event loop with `code`. The window calls it, having stopped
    // its timers and hidden itself, for a failed start or a broken skin:
    // Shutdown does not run then, since settings read only in part must not
    // be written back.
    std::function<void(int)> EndProgram;
    // Opens a web page with the desktop's browser; a failure is said on the
    // status line.
    std::function<void(const std::string&)> OpenUrl;

    bool IsEnding() const { return ending_; }
    bool ShutdownDone() const { return shutdownDone_; }

    // ---- CheckCycleHost ----
    void PaintStatus(const std::string& text) override;
    void Render(const DisplayState& display) override;
    void SetTimer(WatcherTimer timer, bool running) override;
    void SetTimerInterval(WatcherTimer timer, int milliseconds) override;
    bool IsWindowVisible() const override;
    void ShowWindow() override;
    void EnableButtons(bool enabled) override;
    void PlaySound(const std::string& file) override;
    void NotifyNewMail(const std::string& summary, const std::string& body) override;
    void CountWebMail(const TPOPAcc& account, std::function<void(int)> done) override;

    // ---- MailClientHost ----
    // A program that cannot start, or no mail program at all, is said on
    // the status line.
    void StartProgram(const std::string& program, const std::vector<std::string>& arguments) override;
    void StartMailProgram() override;
    void HideWindow() override;

    // ---- WindowOpener ----
    bool ViewerOpen() const override { return viewer_ != nullptr; }
    void OpenViewer(const ViewerMode& mode) override;
    void ReapplyOnTop() override;
    void OpenComposer(const ComposeMode& mode) override;
    void OpenOptions() override;
    // Over the options dialog when its accounts page asks; at the first
    // start, with no parent.
    bool OpenAccountWizard(TAccountList& accounts) override;
    // The open viewer, or null.
    TMsgList* Viewer() const { return viewer_; }

    // ---- SettingsView ----
    // What a settings change implies, carried out: at the start (once the
    // skin is up) and after every change the session takes.
    void ApplySettings(const SettingsEffects& effects) override;
    // The first start without Accounts.ini (the session's load asks).
    bool RunAccountWizard(TAccountList& accounts, uint8_t& defaultAccount);
    void SaveFailed(const std::string& message);

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    void CreateComponents();
    void CreateMenu();
    void ConnectInput();
    void ApplySkinData(bool placeWindow);
    // Loads the skin at `path`; one that does not load goes back to the
    // skin shown before and says why in a message box.
    void SwitchSkin(const std::string& path);
    void ShowPicture(TImage* image, const std::string& file, bool& ok);
    void Fatal(const std::string& message);
    void End(int code);
    void StatusNotice(const std::string& text);
    // `program` empty: the user has no mail program.
    void MailProgramFailed(const std::string& program);
    QSize ScreenSize() const;
    QTimer* TimerOf(WatcherTimer timer) const;

    // Input handlers of the pictures, buttons, tray and hotkeys.
    void TrayLeftButtonDown();
    void TrayRightButtonDown(QPoint pos);
    void HotKeyPressed(int id);
    void RefreshBtnMouseDown(QMouseEvent* event);
    void ShowAccountMenu(QPoint pos);
    void FLAGMouseDown(QMouseEvent* event);
    void FLAGDblClick(QMouseEvent* event);
    // The flag's double click.
    void ReadMailFromFlag();
    // The new-mail notification's action: its newest message.
    void ReadAnnouncedMail();
    // The double click's web-mail login; false when the account checked
    // last is not a web-mail account with mail waiting.
    bool WebMailLogin();
    void STATBMPMouseDown(QMouseEvent* event);

    std::unique_ptr<WatcherSession> session_;
    std::unique_ptr<DesktopOpener> opener_;
    TMsgList* viewer_ = nullptr;
    TQoMail* composer_ = nullptr;   // open while OpenComposer shows it
    QDialog* options_ = nullptr;    // open while OpenOptions shows it
    std::unique_ptr<LoginPageOpener> loginPages_;
    std::unique_ptr<ShellLinks> links_;
    // The pop-up killer, made at its first tick.
    std::unique_ptr<DesktopWindows> desktopWindows_;
    std::unique_ptr<PopupKiller> popupKiller_;
    TPopupMenu* accountMenu_ = nullptr;
    bool initialised_ = false;
    bool qoInitRan_ = false;
    // The first start's wizard added an account, to be checked at once.
    bool checkNewAccount_ = false;
    bool shutdownDone_ = false;
    bool ending_ = false;
    bool endRequested_ = false;
    bool dragging_ = false;
    QPoint dragOrigin_;
    std::string statusHint_;
};
