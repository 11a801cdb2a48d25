#pragma once

#include "mail/Socket.h"
#include "watcher/core/FailureReason.h"

#include <string>

// The texts the account properties dialog and the new-account wizard share:
// their refusals, the connection kinds, and the connection test's answers.
namespace AccountTexts {

inline constexpr const char* Duplicate = "帳號已經存在! 請更改它的名稱                  ";
inline constexpr const char* Incomplete = "請填滿你的帳號所有欄位!                ";
// A name of blanks only: Accounts.ini could not keep it.
inline constexpr const char* BlankName = "帳號名稱不能只有空白!";

inline constexpr const char* Pop3 = "POP3";
inline constexpr const char* Imap = "IMAP";
inline constexpr const char* Hotmail = "HOTMAIL";
inline constexpr const char* Yahoo = "YAHOO";

// The server's protection (our own keys `security`, `cert_sha256`).
inline constexpr const char* Security = "連線安全性 :";
inline constexpr const char* SecurityTls = "SSL/TLS";
inline constexpr const char* SecurityStartTls = "STARTTLS";
inline constexpr const char* SecurityNone = "無";
inline constexpr const char* Certificate = "憑證 SHA-256 :";
inline constexpr const char* NoPin = "(未固定, 由系統憑證機構驗證)";
inline constexpr const char* ShowCertificate = "檢視憑證 ...";
inline constexpr const char* ForgetCertificate = "忘記";
inline constexpr const char* CertificateCaption = "伺服器憑證";
inline constexpr const char* TrustCertificate = "信任此憑證";

// The connection test.
inline constexpr const char* Testing = "正在測試連線 ...";
inline constexpr const char* Fetching = "正在取得伺服器憑證 ...";
std::string Passed(unsigned count, const std::string& tls);
// Why the test failed: the shared words for the kind (FailureTexts), then
// what the user can do about it.
std::string ProbeFailed(const FailureReason& reason, const std::string& host, int port,
                        const Socket::PeerCertificate& certificate);
std::string Failed(const std::string& why);
inline constexpr const char* Cancelled = "連線測試已取消.";
// The certificate as the user is asked to judge it, one fact a line.
std::string CertificateLines(const std::string& sha256, const std::string& subject, const std::string& issuer,
                             const std::string& notBefore, const std::string& notAfter);
inline constexpr const char* TrustQuestion = "只有在您確定這是您的伺服器的憑證時才信任它 (請與伺服器管理者提供的指紋比對). 信任此憑證?";
inline constexpr const char* NoCertificate = "伺服器沒有出示憑證: ";
inline constexpr const char* PinMatches = "這就是目前固定的憑證.";
inline constexpr const char* Vouched = "系統的憑證機構擔保此憑證.";
std::string NotVouched(const Socket::PeerCertificate& certificate);

}  // namespace AccountTexts
