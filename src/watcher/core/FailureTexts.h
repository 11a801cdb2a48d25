#pragma once

#include "watcher/core/FailureReason.h"

// Why a server session failed, in plain words: one text per kind, shared by
// the status line and tray tip, the connection test, the composer and
// mirla-cli.
namespace FailureTexts {

inline const char* Words(FailureKind kind)
{
    switch (kind) {
    case FailureKind::None: return "";
    case FailureKind::WrongLogin: return "伺服器拒絕了帳號或密碼";
    case FailureKind::MailboxLocked: return "信箱正被另一個程式使用 (已鎖定)";
    case FailureKind::NotFound: return "找不到伺服器";
    case FailureKind::Refused: return "伺服器拒絕連線";
    case FailureKind::Unreachable: return "無法連到伺服器";
    case FailureKind::TimedOut: return "伺服器沒有在時間內回應";
    case FailureKind::Untrusted: return "無法信任伺服器的憑證";
    case FailureKind::CertificateChanged: return "伺服器的憑證與固定的憑證不同";
    case FailureKind::TlsFailed: return "無法建立安全連線";
    case FailureKind::ServerClosed: return "伺服器中斷了連線";
    case FailureKind::ProtocolError: return "伺服器的回應無法理解";
    case FailureKind::RecipientRefused: return "伺服器拒絕了收件者";
    case FailureKind::ServerRefused: return "伺服器拒絕了要求";
    case FailureKind::BadSecurity: return "連線安全性設定無效";
    case FailureKind::Other: break;
    }
    return "連線失敗";
}

}  // namespace FailureTexts
