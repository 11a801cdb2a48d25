/*
 * Holds every text of the options dialog as UTF-8 string constants, grouped by the dialog's pages.
 * Each is an inline constexpr pointer to a string literal, so every file that includes the header
 * shares one definition and nothing runs at start-up. The dialog helpers turn these texts into
 * QString through dialogparts::Q(const char*), which decodes with QString::fromUtf8, so the file
 * must stay saved as UTF-8. Three of the security texts are taken from AccountTexts rather than
 * written again.
 */
#pragma once

#include "dialogs/core/AccountTexts.h"

// The options dialog's texts, shown exactly as they stand.
namespace ConfigTexts {

// These are program texts, not user text, so they must reach the widgets through the const char*
// overload of Q. The std::string overload goes through DecodeUserText and its Big5 fallback.
inline constexpr const char* Caption = "Mirla 組態 (中文化 Tavmo)";
inline constexpr const char* Banner = "組態";
inline constexpr const char* BannerComment = "Mirla 組態";
// A "&" marks the letter Qt underlines and binds to Alt, so Alt+O presses this button and Alt+E
// the next one. A literal ampersand in any of these texts would have to be written "&&".
inline constexpr const char* Ok = "確定(&O)";
inline constexpr const char* Cancel = "關閉(&E)";

// The banner's tabs, top to bottom.
inline constexpr const char* TabOpt = "主要選項";
// TabAcc and GrpAccounts hold the same word but are separate constants, so the tab and the group
// box can be changed apart.
inline constexpr const char* TabAcc = "帳號";
inline constexpr const char* TabSpam = "過濾垃圾郵件";
inline constexpr const char* TabPopup = "突顯刪除";
inline constexpr const char* TabRemind = "Qo 備忘錄";
inline constexpr const char* About = "訊息";

// General page.
inline constexpr const char* GrpConnection = "網際網路連線";
inline constexpr const char* GrpWindows = "Windows 選項";
inline constexpr const char* GrpMisc = "雜項選項";
inline constexpr const char* GrpMailClient = "執行郵件程式選項";
inline constexpr const char* Modem = "數據機";
inline constexpr const char* Lan = "區域網路";
inline constexpr const char* ChkForce = "強制連線(&F)";
inline constexpr const char* ChkAuto = "開啟後自動連線到 POP 伺服器(&P)";
inline constexpr const char* ChkMin = "檢查所有帳號於(&K) :";
inline constexpr const char* Minutes = "分.";
inline constexpr const char* CbAll = "檢查所有帳號(&A)";
inline constexpr const char* ChkAutorun = "執行 Mirla";
inline constexpr const char* ChkTray = "常駐系統列(&Y)";
inline constexpr const char* ChkHide = "隱藏 Mirla(&H)";
inline constexpr const char* ChkSendTo = "加入 QoMail 傳送";
inline constexpr const char* HK2 = "檢視 / 隱藏 Mirla :";
inline constexpr const char* ChkSnd = "新郵件音效(&S):";
inline constexpr const char* ChkStick = "Mirla 與螢幕邊緣貼起(&K)";
inline constexpr const char* CkDisScroll = "關閉捲軸(&D)";
inline constexpr const char* ChkNotify = "桌面通知(&N)";
inline constexpr const char* ScrollSpeed = "捲軸速度 : ";
inline constexpr const char* Slow = "慢";
inline constexpr const char* Normal = "一般";
inline constexpr const char* Fast = "快";
inline constexpr const char* ChkMail = "自訂郵件程式(&C):";
inline constexpr const char* WhenLaunched = "執行郵件程式時 :";
inline constexpr const char* ChkRAZ = "復置計數器";
inline constexpr const char* ChkReHide = "重新隱藏 Mirla";
// Filters keep the "Name | pattern" form that dialogparts::FileFilter splits at the first bar and
// trims. This one becomes "聲音檔(*.wav) (*.wav)", and ProgramFilter becomes "執行檔 (*)".
inline constexpr const char* SoundFilter = "聲音檔(*.wav) | *.wav";
// Programs on Linux have no extension: every file, the dialog showing only
// those that can be run.
inline constexpr const char* ProgramFilter = "執行檔 | *";

// Accounts page.
inline constexpr const char* GrpAccounts = "帳號";
inline constexpr const char* BtnAssist = "加入 ...";
inline constexpr const char* BtProp = "內容";
inline constexpr const char* DelAcc = "刪除";
inline constexpr const char* DefBtn = "預設值";
inline constexpr const char* GrpState = "帳號狀態";
inline constexpr const char* ChkAct = "啟用(&A)";
inline constexpr const char* ChkInact = "停用(&I)";
// The trailing blanks belong to the caption and are shown as they stand.
inline constexpr const char* DeleteCaption = "確認        ";
inline constexpr const char* SmtpName = "外寄伺服器(SMTP)(&S):";
inline constexpr const char* PortEdit = "埠(&P):";
inline constexpr const char* ChkHead = "只讀取郵件訊息視窗裡的標題(&Y)";
inline constexpr const char* ChkRead = "只首先的讀取";
inline constexpr const char* NbReadLg = "行數的郵件信息";
inline constexpr const char* ChkReply = "使用 Mirla 郵件來回覆那些郵件(&Z)";
inline constexpr const char* ChkOrg = "回覆時 , 保留原信內容(&C)";
// The outgoing server's protection (our own keys), in the account dialogs'
// words and order.
inline constexpr const char* SmtpSecurity = "安全連線:";
// These copy AccountTexts' pointers, so both dialogs show the same words and a change there
// reaches both. The constexpr initializer compiles only while those stay constant pointers.
inline constexpr const char* SecurityTls = AccountTexts::SecurityTls;
inline constexpr const char* SecurityStartTls = AccountTexts::SecurityStartTls;
inline constexpr const char* SecurityNone = AccountTexts::SecurityNone;
inline constexpr const char* ChkSmtpAuth = "SMTP 驗證(&U)";
inline constexpr const char* SmtpCert = "憑證 SHA-256:";

// Filter and pop-up killer pages.
inline constexpr const char* GrpFilter = "只過濾 POP3 伺服器 :";
inline constexpr const char* GrpPopup = "IE / Netscape 6 突顯刪除";
inline constexpr const char* FilterLabel = "過濾 :";
inline constexpr const char* PopupHint = "輸入您想要過濾標題列的文字";
inline constexpr const char* Add = "加入";
inline constexpr const char* Change = "修改";
inline constexpr const char* Remove = "移除";
inline constexpr const char* ChkFltr = "啟動過濾郵件(&A)";
inline constexpr const char* ChkAutFltr = "啟動過濾郵件的寄件者 / 分堿(&M)";
inline constexpr const char* SizeAtt = "預先過濾郵件訊息容量大於(&F):";
inline constexpr const char* Kb = "KB";
inline constexpr const char* CkPopup = "啟動突顯刪除";
inline constexpr const char* HK1 = "啟用 / 關閉突顯刪除熱鍵 :";
// What the killer looks at; the browsers' names follow.
inline constexpr const char* KillerScope = "只關閉標題符合清單的瀏覽器視窗, 不會關閉其他程式 : ";
// An entry of blanks only: the list's file could not keep it.
inline constexpr const char* BlankEntry = "過濾文字不能只有空白!";

// Reminders page.
inline constexpr const char* GrpRemind = "Qo備忘錄";
inline constexpr const char* ChkRemind = "啟用 Qo 備忘錄(&Z)";
inline constexpr const char* MemoText = "文字(&T):";
inline constexpr const char* MemoDate = "日期(&D):";
inline constexpr const char* MemoTime = "時間(&T):";
inline constexpr const char* Repeat = "重複事件 :";
inline constexpr const char* ColEvent = "Event";
inline constexpr const char* ColDate = "Date";
inline constexpr const char* ColTime = "Time";
inline constexpr const char* ColRepeat = "Repeat";
// A reminder without text: QoRemind.ini could not keep it.
inline constexpr const char* BlankMemo = "備忘錄文字不能是空白!";

// About page.
inline constexpr const char* GrpAbout = "Mirla 訊息";
inline constexpr const char* Product = "Mirla";
inline constexpr const char* Version = "版本 1.0 (Linux)";
inline constexpr const char* Ownership = "Copyright © 2026";
inline constexpr const char* Author = "Mirla developers";
inline constexpr const char* Rights = "版權所有";
inline constexpr const char* HomeLabel = "產品首頁 :";
// The home page link's text: it opens the guide installed with the program.
inline constexpr const char* GuideLink = "Mirla 使用說明";
inline constexpr const char* CoLabel = "共同研發作者:";
inline constexpr const char* CoProduct = "Qt";
inline constexpr const char* Terms = "本程式為免費軟體, 依其授權條款使用.";
inline constexpr const char* SkName = "目前面板 : ";
inline constexpr const char* SkAuthor = "作者 :";
inline constexpr const char* SkWeb = "首頁 :";
inline constexpr const char* SkInfo = "註解 :";

}  // namespace ConfigTexts
