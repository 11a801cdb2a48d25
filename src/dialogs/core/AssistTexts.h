/*
 * Holds the constant texts of the new-account wizard window: its caption and buttons, the field
 * labels and their example lines. Titles and Explanations have five entries each, one per step and
 * in step order, so step n reads entry n-1, as AssistCore::Title() does. An ampersand in a label
 * marks the letter of its keyboard shortcut.
 */
#pragma once

// The new-account wizard's texts, shown exactly as they stand.
namespace AssistTexts {

inline constexpr const char* Caption = "Mirla 精靈 : 網際網路帳號";
inline constexpr const char* Banner = "建立帳號";
inline constexpr const char* StepLabel = "步驟 :";
inline constexpr const char* Prev = "< 回上頁(&P)";
// AssistCore::SuivCaption shows Finish instead of this caption on step 5.
inline constexpr const char* Next = "下一個";
inline constexpr const char* Finish = "完成";
inline constexpr const char* Annul = "取消(&C)";

// The banner's comment on each step.
inline constexpr const char* Titles[5] = {"你的名稱 ", "你的電子郵件位址   ", "電子郵件伺服器名稱", "電子郵件登錄帳號   ",
                                          "Tavmo 恭喜你 ! "};
// These entries follow the same step order as Titles, from the sender name through to the account
// name.
inline constexpr const char* Explanations[5] = {
    "當您傳送電子郵件的時候, 您的名稱將會出現在外寄郵件的寄件者欄位上. 請輸入您想要在寄件者欄位上出現的名稱.",
    "當網友們按【回覆】按鈕的時候 , 將使用此電子郵件位址回寄給您.",
    "您的內送郵件伺服器 (POP3) 將會保存網友寄給您的所有郵件直到您接收讀取他們. 這個名稱位址是經由您的網際網路服務提供者給您的.",
    "如要存取您的信箱, 您必須輸入帳號和密碼. 請輸入您的網際網路服務提供者給您的帳戶和密碼.",
    "您已經成功地建立您帳號所需的訊息. 請替您的帳號取一個易記名稱, 然後按【完成】.",
};

inline constexpr const char* EdName = "您的名稱(&N) : ";
inline constexpr const char* EdMail = "電子郵件位址(&E):";
inline constexpr const char* CBType = "我內送郵件伺服器是: ";
inline constexpr const char* Choose = "挑選";
inline constexpr const char* EdPop = "內送郵件伺服器(&S): ";
inline constexpr const char* EdPort = "埠(&T) :";
inline constexpr const char* EdLogin = "帳號(&L) : ";
inline constexpr const char* EdPass = "密碼(&P) :";
inline constexpr const char* EdNamCpt = "帳號名稱(&N) : ";

// The example labels under the fields.
inline constexpr const char* ExName = "例如 : 王小明";
inline constexpr const char* ExMail = "例如 : xiaoming@example.com.tw";
inline constexpr const char* ExPop = "伺服器通常是電子郵件位址 \"@\" 後面的部分, 例如 : pop.example.com.tw";
inline constexpr const char* ExLogin = "例如 : xiaoming (HOTMAIL 和 YAHOO 帳號不要加上 @hotmail.com 或 @yahoo.com)";
inline constexpr const char* ExPass = "例如 : ********";
inline constexpr const char* ExNamCpt = "例如 : 火鳳凰";

}  // namespace AssistTexts
