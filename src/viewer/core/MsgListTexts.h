#pragma once

#include <string>

// The message viewer's texts: its lines around a message, its notices, the
// hints of its buttons, its menu and its file dialogs. Shown exactly as they
// stand, trailing blanks included.
namespace MsgListTexts {

inline constexpr const char* Caption = "Mirla";
inline constexpr const char* FromLabel = "寄件者:";
inline constexpr const char* AddressLabel = "位址 : ";
inline constexpr const char* SubjectLabel = "主旨 : ";
inline constexpr const char* DateLabel = "日期 : ";
inline constexpr const char* SizeLabel = "大小 : ";
inline constexpr const char* SizeUnit = "位元組";
inline constexpr const char* Separator = "-------------------------------";
inline constexpr const char* Filtered = "***** FILTERED MESSAGE ! *****";
inline constexpr const char* FilteredHelp1 = "Click on the button Delete";
inline constexpr const char* FilteredHelp2 = "or select Read Mail/Full Mail";
inline constexpr const char* FilteredHelp3 = "in the popup menu";
inline constexpr const char* Waiting = "讀取郵件信息, 請等待...";
inline constexpr const char* HtmlMarker = "<!DOCTYPE";
inline constexpr const char* HtmlEmail = "*** HTML EMAIL ***";
// The last line of a text cut at the text area's caps.
inline constexpr const char* TextCut = "*** 文字過長, 以下省略 ***";
inline constexpr const char* NoMail = "沒信 ";
inline constexpr const char* AlreadyRead = "郵件已經讀取 !         ";
inline constexpr const char* Timeout = "-Err : timeout";
// Delete found another message under the shown one's number.
inline constexpr const char* NotDeleted = "郵件已經變更, 沒有刪除 !";

inline constexpr const char* PrevHint = "previous message";
inline constexpr const char* NextHint = "next message";
inline constexpr const char* ReplyHint = "reply to sender";
inline constexpr const char* DeleteHint = "delete message";
inline constexpr const char* ExitHint = "close window";

inline constexpr const char* Readmail = "讀取郵件";
inline constexpr const char* ReadAllMail = "讀取完整郵件";
inline constexpr const char* Save = "儲存附加檔";
inline constexpr const char* OpenMemo = "開啟檔案";
inline constexpr const char* QuickSav = "儲存";
inline constexpr const char* SavMemo = "另存新檔...";
inline constexpr const char* CloseMsg = "關閉閱讀視窗";

// Questions before something is lost for good: text typed into the note
// window, a message on the server.
inline constexpr const char* DiscardQuestion = "要放棄已輸入的內容嗎?";
inline constexpr const char* DeleteQuestion = "要從伺服器刪除這封郵件嗎?";
inline constexpr const char* DontAskAgain = "不要再詢問";

inline constexpr const char* SaveFilter = "純文字檔 (*.txt)|*.txt|所有檔案 (*.*)|*.*";
inline constexpr const char* OpenFilter = "文字 (*.txt) |*.txt|所有(*.*)|*.*";
inline constexpr const char* OpenDefaultExt = "*.txt";

std::string LinesRead(int nblg);                 // "*** n lines read ***"
std::string SizeLine(long long size);            // "大小 : " + size + "位元組"
// The main status line when a text or an attachment could not be written.
std::string NotSaved(const std::string& file);
std::string QuickSavCaption(const std::string& memoFile); // "儲存 " + file name, or "儲存"

} // namespace MsgListTexts
