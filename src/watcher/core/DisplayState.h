#pragma once

#include "watcher/core/CheckTexts.h"

#include <string>

// The pictures of the notification-area icon.
enum class TrayPicture { QoCon, QoDis, QoGotMail };

// What the watcher shows besides the status line: the check cycle writes it,
// the main window renders it in one go (flag and online pictures, counter,
// tray icon and tip).
struct DisplayState {
    bool Online = false;        // the skin's online picture, else its offline one
    bool FlagMail = false;      // FLAG: the mail picture, else the no-mail one
    std::string Counter = "0";  // NBMSGBMP, drawn in the digit font
    TrayPicture Tray = TrayPicture::QoCon;
    std::string TrayTip = CheckTexts::TrayTitle;

    bool operator==(const DisplayState&) const = default;
};
