#pragma once

#include <string>

// The texts the check cycle and the notifications put on the status line
// and in the tray tip. They are shown exactly as they stand, trailing
// blanks included.
namespace CheckTexts {

inline constexpr const char* Connected = "Connected";
inline constexpr const char* Disconnected = "Disconnected";
inline constexpr const char* CheckYourConnection = "檢查你的網際網路連線...           ";
inline constexpr const char* NoActiveAccount = "不是有效的帳號 ! 請建立使用一個有效的帳號!    ";
inline constexpr const char* ReadingMessage = "reading message...";
// The main status line while the viewer is a note window.
inline constexpr const char* Notepad = "notepad";
// Shown in the empty text area of a note window opened offline.
inline constexpr const char* OfflineNote = "未連線, 所以這是記事本, 不會讀取郵件. 請先按連線按鈕 (插頭) 連線, 再按兩下信封讀取郵件.";
inline constexpr const char* CheckAllEntry = "檢查所有的帳號    ";
inline constexpr const char* TrayTitle = "Mirla";
// The desktop notification's button.
inline constexpr const char* ReadMailAction = "讀取郵件";

std::string Checking(const std::string& accName);        // "檢查中   " + name
std::string TrayTip(const std::string& text);            // "Mirla - " + text
std::string MailCount(const std::string& accName, int n); // one / many messages
std::string NoMail(const std::string& accName);
std::string CheckFailed(const std::string& accName);
// The same, with why in plain words after the name (FailureTexts).
std::string CheckFailed(const std::string& accName, const std::string& reason);
std::string Emptied(const std::string& accName);          // the mail program ran: counted as read
std::string PopError(const std::string& accName, const std::string& status, const std::string& msg);
std::string TickTotal(int total);                         // end of a check-all tick
std::string MenuTotal(int total);                         // end of the menu's check-all
std::string Retrieving(int percent, int sizeKb);          // status line while retrieving
std::string RetrievingViewerLine(int percent, int sizeKb);
// The account menu's entry for an account with this last_count.
std::string MenuCaption(const std::string& accName, int lastCount);
std::string InfoText(const std::string& address, int killedCount);
std::string NewMailSummary(int n);                         // "N 封新郵件"

} // namespace CheckTexts
