/*
 * Builds the user-facing texts for the account dialogs' connection test and certificate view.
 * ProbeFailed starts from the FailureReason's shared words and appends advice chosen by the
 * failure kind, adding the host, port, server reply or certificate problem as each kind needs. Why
 * turns a certificate problem into a phrase; both NotVouched and the Untrusted case of ProbeFailed
 * use it.
 */
#include "dialogs/core/AccountTexts.h"

namespace AccountTexts {

std::string Passed(unsigned count, const std::string& tls)
{
    std::string text = "連線測試成功: 登入成功, 信箱裡有 " + std::to_string(count) + " 封郵件.";
    // An empty tls text means no encryption was used, and the message then carries a plain-text
    // password warning instead.
    if (!tls.empty())
        text += " 連線已加密 (" + tls + ").";
    else
        text += " 注意: 連線沒有加密, 密碼以明文傳送.";
    return text;
}

namespace {
std::string Why(const Socket::PeerCertificate& c)
{
    using P = Socket::PeerCertificate::Problem;
    // None and Other have no phrase of their own and fall through to the certificate's own problem
    // text.
    switch (c.kind) {
    case P::OtherHost: return "憑證是發給另一個主機名稱的";
    case P::Expired: return "憑證已經過期";
    case P::NotYetValid: return "憑證還沒有生效";
    case P::Revoked: return "憑證已被撤銷";
    case P::UnknownIssuer: return "沒有受信任的憑證機構簽署此憑證 (例如自行簽署的憑證)";
    case P::None:
    case P::Other: break;
    }
    return c.problem;
}
}  // namespace

std::string NotVouched(const Socket::PeerCertificate& certificate)
{
    return "系統的憑證機構不擔保此憑證: " + Why(certificate) + ".";
}

std::string ProbeFailed(const FailureReason& reason, const std::string& host, int port,
                        const Socket::PeerCertificate& certificate)
{
    const std::string words = reason.Words();
    // Only Refused, Unreachable and TimedOut append this host and port suffix.
    const std::string where = " (" + host + ", 埠 " + std::to_string(port) + ")";
    switch (reason.kind) {
    case FailureKind::WrongLogin:
        // detail holds the server's reply, shown so the user can see what it refused.
        return words + ", 請檢查它們. (伺服器: " + reason.detail + ")";
    case FailureKind::MailboxLocked:
        return words + ". 請關閉其他正在收信的程式後再試. (伺服器: " + reason.detail + ")";
    case FailureKind::NotFound:
        // NotFound quotes the host alone, without the port.
        return words + " \"" + host + "\". 請檢查伺服器名稱.";
    case FailureKind::Refused:
        return words + where + ". 請檢查埠和連線安全性.";
    case FailureKind::Unreachable:
    case FailureKind::TimedOut:
        return words + where + ". 請檢查伺服器名稱, 埠和網路連線.";
    case FailureKind::Untrusted:
        // The reason comes from the certificate the server showed, not from the FailureReason.
        return words + ": " + Why(certificate) + ". 沒有送出帳號和密碼.";
    case FailureKind::CertificateChanged:
        return words + ". 沒有送出帳號和密碼. 如果伺服器確實換了憑證, 請忘記固定的憑證後再試.";
    case FailureKind::TlsFailed:
        return words + ", 沒有送出帳號和密碼: " + reason.detail;
    case FailureKind::BadSecurity:
        return words + ": \"" + reason.detail + "\" 不是 SSL/TLS, STARTTLS 或 無.";
    default:
        // Kinds with no advice of their own fall back to the reason's words with its detail.
        return reason.WithDetail();
    }
}

std::string Failed(const std::string& why) { return "連線失敗: " + why; }

std::string CertificateLines(const std::string& sha256, const std::string& subject, const std::string& issuer,
                             const std::string& notBefore, const std::string& notAfter)
{
    // One fact per line, with the start and end of validity sharing the last line.
    return "SHA-256 : " + sha256 + "\n主體 : " + subject + "\n簽發者 : " + issuer + "\n有效期間 : " + notBefore +
           " 至 " + notAfter;
}

}  // namespace AccountTexts
