#pragma once

#include <string>

// The composer's own texts: its window's controls, the captions that double
// as its send status line, and what it draws on the main status line. They
// are shown exactly as they stand, trailing blanks included.
namespace QoMailTexts {

// Window and controls.
inline constexpr const char* FormCaption = "Mirla";
inline constexpr const char* Header = "傳送一封郵件訊息 !";
inline constexpr const char* HeaderComment = "注意 : 您能夠從檔案總管拖入檔案";
inline constexpr const char* Label1 = "寄件者:";
inline constexpr const char* TTo = "收件者(&T):";
inline constexpr const char* MailToHint = "您能夠利用逗點【,】來區隔位址";
inline constexpr const char* Label3 = "副本(&C):";
inline constexpr const char* Label5 = "密件副本(&B):";
inline constexpr const char* Label2 = "主旨(&U) :";
inline constexpr const char* Label4 = "附加檔:";
inline constexpr const char* AddAttach = "加入 ...";
inline constexpr const char* DelAttach = "移除";
inline constexpr const char* BtSend = "傳送(&S) ...";
inline constexpr const char* BtStop = "取消(&A)";
inline constexpr const char* BtClose = "關閉(&O)";
inline constexpr const char* OpenFilter = "所有檔案  (*.*)";
// Closing with typed text that was not sent.
inline constexpr const char* DiscardQuestion = "要放棄已輸入的內容嗎?";

// A sending account as FromD lists it.
inline std::string SenderEntry(const std::string& auth_addr, const std::string& acc_name)
{
    return auth_addr + "   (" + acc_name + ")";
}

// Captions (the window's send status line).
inline constexpr const char* CaptionNew = "狀態 : 新郵件       ";
inline constexpr const char* CaptionCheck = "狀態 : 檢查       ";
inline constexpr const char* CaptionError = "狀態 : 錯誤   ";
inline constexpr const char* CaptionCanceled = "狀態 : 已取消    ";
inline std::string CaptionSending(int percent) { return "狀態 : 傳送      " + std::to_string(percent) + " %"; }
// No account to send from: the list is empty, or nothing in it is chosen.
inline constexpr const char* CaptionNoAccount = "狀態 : 沒有寄件帳號，請先在組態中新增帳號";
inline constexpr const char* CaptionChooseSender = "狀態 : 請選擇寄件者";
// The window's own line after a failed send.
inline std::string SendFailed(const std::string& why) { return "傳送失敗: " + why; }

// Main status line.
inline constexpr const char* NewMessage = "New Message";   // drawn by the composer's openers
inline constexpr const char* NewMail = "新郵件     ";
inline constexpr const char* Sending = "傳送郵件中...     ";
inline constexpr const char* Canceled = "已取消  ";
inline std::string Progress(int percent) { return "傳送 :    " + std::to_string(percent) + " %"; }
inline std::string Error(const std::string& why) { return "-Err : " + why; }
inline std::string NotAFile(const std::string& name) { return "-Err : 不是檔案: " + name; }

// Reply.
inline constexpr const char* ReplyPrefix = "回覆";
inline constexpr const char* QuoteHeader = "--- Message ---";
inline constexpr const char* QuotePrefix = "> ";
inline constexpr const char* HtmlMarker = "<!DOCTYPE";

}  // namespace QoMailTexts
