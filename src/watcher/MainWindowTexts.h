#pragma once

#include <string>

// The main window's own texts (the check cycle's are in core/CheckTexts.h).
// They are shown exactly as they stand.
namespace MainWindowTexts {

inline constexpr const char* Welcome = "Welcome to Mirla !";
inline constexpr const char* CountHint = "郵件數量";

// A skin picture named in skin.ini that cannot be shown; `section` is the
// skin.ini section that names it ("youhavemail", "Online").
inline std::string BadBitmap(const std::string& section)
{
    return "-Err :  Invalid SKIN.INI, check the bitmaps.[" + section + "]";
}

inline std::string SkinNotInstalled(const std::string& why) { return "-Err : skin not installed: " + why; }

// The desktop could not open an address or start a program.
inline std::string CannotOpen(const std::string& what) { return "-Err : cannot open " + what; }
inline std::string CannotStart(const std::string& program) { return "-Err : cannot start " + program; }
inline constexpr const char* NoMailProgram = "-Err : no mail program to start";
// No program took the guide: the line says so, a box says where it is.
inline constexpr const char* HelpNotOpened = "-Err : 沒有程式能開啟說明文件";
inline std::string WhereHelpIs(const std::string& path) { return "沒有程式能開啟說明文件 (HTML). 說明文件在:\n" + path; }

// A start without any account (the wizard was cancelled): where to add one.
// No desktop keyring answered: the passwords stay in the settings file.
inline constexpr const char* NoKeyring = "沒有桌面鑰匙圈：密碼仍寫在 Accounts.ini 中";
inline constexpr const char* NoAccountYet = "No account yet: right-click, 組態, 帳號, 加入 ...";

} // namespace MainWindowTexts
