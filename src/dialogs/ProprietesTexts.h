#pragma once

// The account properties dialog's texts, shown exactly as they stand.
namespace ProprietesTexts {

inline constexpr const char* Caption = "Mirla";
inline constexpr const char* Banner = "帳號內容";
inline constexpr const char* TabMain = "主要訊息";
inline constexpr const char* TabSrv = "內送郵件伺服器";
inline constexpr const char* BtOk = "確定(&O)";
inline constexpr const char* BtCancel = "取消(&E)";
inline constexpr const char* BtApply = "套用(&P)";
inline constexpr const char* OpenFilter = "文字檔 (*.txt)|*.txt";

// PanGen.
inline constexpr const char* GrpName = "輸入你的帳號名稱";
inline constexpr const char* NAccount = "帳號名稱(&C) : ";
inline constexpr const char* GrpUser = "使用者訊息";
inline constexpr const char* SmtpUserName = "名稱(&N) :";
inline constexpr const char* SmtpMail = "電子郵件位址(&M):";
inline constexpr const char* GrpSign = "簽名 (Mirla 郵件用) :";
inline constexpr const char* SignExplain = "當使用 Qo 郵件傳送郵件時訊息包含簽名";
inline constexpr const char* ChkSign = "包含我的簽名(&G):";

// PanProp.
inline constexpr const char* GrpServer = "伺服器訊息";
inline constexpr const char* CBType = "我內送郵件伺服器是:";
// A `web` value this version does not know, followed by the value.
inline constexpr const char* UnknownKind = "未知類型";
inline constexpr const char* HostTxt = "內送郵件伺服器(POP3)(&I):";
inline constexpr const char* PortTxt = "埠(&T) :";
inline constexpr const char* GrpLogin = "登錄訊息";
inline constexpr const char* LoginExplain = "輸入你要存取內送郵件 POP 伺服器的帳號和密碼";
inline constexpr const char* UserName = "帳號(&L): ";
inline constexpr const char* Password = "密碼(&P):";
// Where the password lives: the desktop keyring, from the next save on.
inline constexpr const char* PasswordMoves = "儲存後，密碼將移入桌面鑰匙圈，不再寫在設定檔中";
inline constexpr const char* PasswordInKeyring = "密碼存放在桌面鑰匙圈中";
inline constexpr const char* WebNote = "HOTMAIL 和 YAHOO 帳號: 帳號不要加上 @hotmail.com 或 @yahoo.com";

}  // namespace ProprietesTexts
