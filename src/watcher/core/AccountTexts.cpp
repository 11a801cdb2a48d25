/*
 * Builds the messages for account probes by inserting host names, ports, mail counts, server
 * replies or certificate details into fixed sentences. Why turns a certificate's problem kind into
 * a fixed phrase and falls back to the certificate's own problem text; Untrusted and NotVouched
 * both use it.
 */
#include "watcher/core/AccountTexts.h"

namespace AccountTexts {

std::string Passed(unsigned count, const std::string& tls)
{
    std::string text = "連線測試成功: 登入成功, 信箱裡有 " + std::to_string(count) + " 封郵件.";
    // A non-empty tls description is named in the message; an empty one gets a warning that the
    // password is sent unencrypted.
    if (!tls.empty())
        text += " 連線已加密 (" + tls + ").";
    else
        text += " 注意: 連線沒有加密, 密碼以明文傳送.";
    return text;
}

std::string WrongLogin(const std::string& serverReply)
{
    return "伺服器拒絕了帳號或密碼, 請檢查它們. (伺服器: " + serverReply + ")";
}

std::string NotFound(const std::string& host)
{
    return "找不到伺服器 \"" + host + "\". 請檢查伺服器名稱.";
}

std::string Refused(const std::string& host, int port)
{
    return "伺服器 " + host + " 在埠 " + std::to_string(port) + " 拒絕連線. 請檢查埠和連線安全性.";
}

std::string TimedOut(const std::string& host, int port)
{
    return "伺服器 " + host + " (埠 " + std::to_string(port) + ") 沒有在時間內回應. 請檢查伺服器名稱, 埠和網路連線.";
}

namespace {
std::string Why(const Socket::PeerCertificate& c)
{
    using P = Socket::PeerCertificate::Problem;
    switch (c.kind) {
    case P::OtherHost: return "憑證是發給另一個主機名稱的";
    case P::Expired: return "憑證已經過期";
    case P::NotYetValid: return "憑證還沒有生效";
    case P::Revoked: return "憑證已被撤銷";
    case P::UnknownIssuer: return "沒有受信任的憑證機構簽署此憑證 (例如自行簽署的憑證)";
    case P::None:
    case P::Other: break;
    }
    // For None and Other, the certificate's own problem text is used as it is.
    return c.problem;
}
}  // namespace

std::string Untrusted(const Socket::PeerCertificate& certificate)
{
    return "無法信任伺服器的憑證: " + Why(certificate) + ". 沒有送出帳號和密碼.";
}

std::string NotVouched(const Socket::PeerCertificate& certificate)
{
    return "系統的憑證機構不擔保此憑證: " + Why(certificate) + ".";
}

std::string TlsFailed(const std::string& why)
{
    return "無法建立安全連線, 沒有送出帳號和密碼: " + why;
}

std::string BadSecurity(const std::string& value)
{
    return "連線安全性 \"" + value + "\" 不是 SSL/TLS, STARTTLS 或 無.";
}

std::string Failed(const std::string& why) { return "連線失敗: " + why; }

std::string CertificateLines(const std::string& sha256, const std::string& subject, const std::string& issuer,
                             const std::string& notBefore, const std::string& notAfter)
{
    // The five values go on four lines, with notBefore and notAfter joined on the validity line.
    return "SHA-256 : " + sha256 + "\n主體 : " + subject + "\n簽發者 : " + issuer + "\n有效期間 : " + notBefore +
           " 至 " + notAfter;
}

}  // namespace AccountTexts
