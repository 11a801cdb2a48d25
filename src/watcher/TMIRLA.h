#pragma once

#include "config/ConfigHost.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "skin/BitmapTextPainter.h"
#include "skin/SkinLoader.h"
#include "skin/StatusScroller.h"
#include "watcher/core/WatcherState.h"

#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class TImage;
class TImgBtn;
class TPopupMenu;
class TOrnPOP;
class WatcherNotify;

// The main window: borderless, shaped and drawn by the current skin. It owns
// the settings, the shared lists, the skin, the four timers and the state
// every watcher part shares; the check cycle, tray, hotkeys and sound plug
// into the handlers named below.
class TMIRLA : public QWidget, public ConfigHost, public WatcherState {
    Q_OBJECT
public:
    // `configDir`: the settings folder (already prepared and seeded).
    explicit TMIRLA(const std::string& configDir, QWidget* parent = nullptr);
    ~TMIRLA() override;

    // ---- Components (names the skin engine and the other parts use) ----
    TImage* STATBMP = nullptr;
    TImage* Online = nullptr;
    TImage* NBMSGBMP = nullptr;
    TImage* FLAG = nullptr;
    QIcon QoDis, QoCon, QoGotMail;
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

    // ---- Settings, lists, skin ----
    Settings Config;
    SharedLists Lists;
    SkinLoader Skin;
    BitmapTextPainter Painter;

    // ---- Run-time state ----
    // Line (the status line), NetOnline, Busy, CurAccount, NbMsg ... come
    // from WatcherState, which the check cycle changes by reference.
    int KilledCount = 0;
    int WebCount = 0;
    std::uint32_t DialConnection = 0;
    std::string AttachArg;
    bool SessionClosed = false;
    bool ViewerForComposer = false;
    std::vector<std::uint64_t> WindowList;
    std::string HotKey, QoHK;
    QPoint DragOrigin;
    std::uint8_t& DefaultAccount() { return Config.DefaultAccount; }

    // ---- Life ----
    void FormCreate();
    // First showing: settings, skin, optional connect, welcome text, timers.
    // False when the start failed (the program is then ending).
    bool QoInit();
    bool Init();
    // Orderly stop; runs once whichever way the program ends.
    void Shutdown();
    // Shutdown, then close the window and leave the event loop.
    void EndSession();

    void StopTimers();
    void StartTimers();
    void DisableButtons();
    void EnableButtons();
    void ApplyOnTop(bool on) override;

    // ---- Skin and painting ----
    // Loads the skin at Skin.SkinPath() into the window: pictures and places,
    // size, outline, position; then redraws.
    bool LoadSkin();
    void PaintText(TImage* image, const std::string& text, int offset);
    void ShowMailStatus();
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

    // ---- Commands ----
    void Exit1Click();
    void OnTopClick();
    void NewMailClick();
    void Config1Click();
    // A second start handed over its argument.
    void HandOver(const std::string& argument);

    // ---- Hooks of the later watcher parts (check cycle, tray, hotkeys) ----
    void CheckAccount(bool advance);
    void ConnectLine();
    void TimerTimer();
    void TimeMemoTimer();
    void POPUPKTimer();

    // ---- Check cycle and notification (WatcherNotify.cpp) ----
    // The POP3 client, the check cycle, tray icon, hotkeys and sound.
    std::unique_ptr<WatcherNotify> Notify;
    TOrnPOP& POP();
    void AfficheTray(bool modify);
    void ConnectClick();
    void CacherClick();
    void ShowFlag(bool mail);

    // ---- Process ties (tests replace them) ----
    // A message box owned by the application, error icon.
    std::function<void(const std::string&)> ShowMessage;
    // Leaves the event loop with `code`. The window calls it, having stopped
    // its timers and hidden itself, for a failed start or a broken skin:
    // Shutdown does not run then, since settings read only in part must not
    // be written back.
    std::function<void(int)> EndProgram;
    // Opens a web page with the desktop's browser.
    std::function<void(const std::string&)> OpenUrl;

    const std::string& ConfigDir() const { return configDir_; }
    int ConfigWrites() const { return configWrites_; }
    bool IsEnding() const { return ending_; }
    bool ShutdownDone() const { return shutdownDone_; }

    static constexpr const char* kSkinsPage = "https://mirla.sourceforge.io/Mirla/skins/welcome.htm";
    static constexpr const char* kWelcome = "Welcome to Mirla !";

    // ---- ConfigHost ----
    void ResetScrollPause() override;
    void SetOnTopChecked(bool checked) override;
    void FatalStartError(const std::string& message) override;
    void RunAccountWizard(TAccountList& accounts, uint8_t& defaultAccount) override;
    void SetScrollInterval(int milliseconds) override;
    void ArmTimeMemo() override;
    void ArmPopupKiller() override;
    void RegisterHotKey(int id, const std::string& text) override;
    void SaveFailed(const std::string& message) override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateComponents();
    void CreateMenu();
    void ApplySkinData(bool placeWindow);
    // Loads the skin at `path`; one that does not load goes back to the
    // skin shown before and says why in a message box.
    void SwitchSkin(const std::string& path);
    void ShowPicture(TImage* image, const std::string& file, bool& ok);
    void Fatal(const std::string& message);
    void End(int code);
    void StatusNotice(const std::string& text);
    QSize ScreenSize() const;

    std::string configDir_;
    bool initialised_ = false;
    bool qoInitRan_ = false;
    bool shutdownDone_ = false;
    bool ending_ = false;
    bool dragging_ = false;
    int configWrites_ = 0;
    std::string statusHint_;
};
