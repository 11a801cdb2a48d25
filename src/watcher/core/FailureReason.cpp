#include "watcher/core/FailureReason.h"

#include "mail/OrnIMAP.h"
#include "mail/OrnPOP3.h"
#include "mail/OrnSMTP.h"
#include "text/AsciiText.h"
#include "watcher/core/FailureTexts.h"

#include <cerrno>

namespace {

FailureKind OpenFailed(int code)
{
    switch (code) {
    case ECONNREFUSED: return FailureKind::Refused;
    case ETIMEDOUT: return FailureKind::TimedOut;
    case EHOSTUNREACH:
    case ENETUNREACH: return FailureKind::Unreachable;
    default: return FailureKind::Other;
    }
}

FailureKind TlsFailed(const FailureFacts& f)
{
    const Socket::PeerCertificate& c = f.certificate;
    if (c.sha256.empty())
        return FailureKind::TlsFailed;
    if (!f.pinnedSha256.empty())
        return NormalizedFingerprint(c.sha256) == NormalizedFingerprint(f.pinnedSha256)
                   ? FailureKind::TlsFailed
                   : FailureKind::CertificateChanged;
    return c.trusted ? FailureKind::TlsFailed : FailureKind::Untrusted;
}

FailureKind Lost(int code)
{
    switch (code) {
    case ETIMEDOUT: return FailureKind::TimedOut;
    case ECONNRESET:
    case ENOTCONN:
    case EPIPE: return FailureKind::ServerClosed;
    case EPROTO: return FailureKind::ProtocolError;
    default: return FailureKind::Other;
    }
}

// Servers word a held mailbox in many ways; RFC 2449's IN-USE code and the
// word "lock" cover Dovecot, Courier, qpopper and Cyrus.
bool SaysLocked(const std::string& text)
{
    const std::string lower = ascii::Lower(text);
    // IMAP's is INUSE (RFC 5530).
    return lower.find("[in-use]") != std::string::npos || lower.find("[inuse]") != std::string::npos ||
           lower.find("lock") != std::string::npos;
}

FailureKind Pop3Refusal(const FailureFacts& f)
{
    if (f.reply != "-ERR")
        return FailureKind::Other;
    if (SaysLocked(f.replyText))
        return FailureKind::MailboxLocked;
    return f.note.reason == TOrnPOP::kLoginError ? FailureKind::WrongLogin : FailureKind::ServerRefused;
}

// An IMAP refusal is a tagged NO or BAD, or a BYE that ended the session.
FailureKind ImapRefusal(const FailureFacts& f)
{
    if (f.reply.empty() || f.reply == "OK")
        return FailureKind::Other;
    if (SaysLocked(f.replyText))
        return FailureKind::MailboxLocked;
    return f.note.reason == TOrnIMAP::kLoginError ? FailureKind::WrongLogin : FailureKind::ServerRefused;
}

// The SMTP client's step results: -2 is a refused RCPT TO.
constexpr int kRecipientRefused = -2;

FailureKind SmtpRefusal(const FailureFacts& f)
{
    if (f.reply.empty())
        return FailureKind::Other;
    // 535: credentials invalid (RFC 4954).
    if (f.reply == "535")
        return FailureKind::WrongLogin;
    if (f.note.reason == kRecipientRefused)
        return FailureKind::RecipientRefused;
    return FailureKind::ServerRefused;
}

FailureFacts CommonFacts(const MailConnection& c)
{
    FailureFacts f;
    f.open = c.LastOpenFailure();
    f.note = c.LastFailure();
    f.pinnedSha256 = c.PinnedSha256;
    f.certificate = c.SocketRef().LastPeerCertificate();
    return f;
}

}  // namespace

FailureKind ClassifyFailure(const FailureFacts& f)
{
    if (f.open.lookup)
        return FailureKind::NotFound;
    if (f.open.code != 0)
        return OpenFailed(f.open.code);
    if (f.note.tls)
        return TlsFailed(f);
    if (f.note.lost != 0)
        return Lost(f.note.lost);
    if (f.imap)
        return ImapRefusal(f);
    return f.smtp ? SmtpRefusal(f) : Pop3Refusal(f);
}

FailureFacts FactsOf(const TOrnPOP& pop)
{
    FailureFacts f = CommonFacts(pop);
    f.reply = pop.LastReplyStatus;
    f.replyText = pop.LastReplyText;
    return f;
}

FailureFacts FactsOf(const TOrnSMTP& smtp)
{
    FailureFacts f = CommonFacts(smtp);
    f.smtp = true;
    f.reply = smtp.LastReplyCode;
    f.replyText = smtp.LastReplyText;
    return f;
}

FailureFacts FactsOf(const TOrnIMAP& imap)
{
    FailureFacts f = CommonFacts(imap);
    f.imap = true;
    // "NO [AUTHENTICATIONFAILED] Authentication failed.": the status word,
    // and the rest as the server said it (its response code tells most).
    const std::string& status = imap.LastReplyStatus;
    const std::size_t blank = status.find(' ');
    f.reply = status.substr(0, blank);
    f.replyText = blank == std::string::npos ? imap.LastReplyText : status.substr(blank + 1);
    return f;
}

namespace {

FailureReason Explained(const FailureFacts& f)
{
    FailureReason r;
    r.kind = ClassifyFailure(f);
    if (f.open.code != 0 || f.open.lookup)
        r.detail = f.open.text;
    else if (r.kind == FailureKind::Untrusted)
        r.detail = f.certificate.problem;
    else if (!f.reply.empty() && f.reply != "+OK" && f.reply != "OK")
        r.detail = f.reply + " " + f.replyText;
    else
        r.detail = f.replyText;
    return r;
}

}  // namespace

FailureReason ReasonOf(const TOrnPOP& pop) { return Explained(FactsOf(pop)); }

FailureReason ReasonOf(const TOrnSMTP& smtp) { return Explained(FactsOf(smtp)); }

FailureReason ReasonOf(const TOrnIMAP& imap) { return Explained(FactsOf(imap)); }

std::string FailureReason::Words() const { return FailureTexts::Words(kind); }

std::string FailureReason::WithDetail() const
{
    std::string text = Words();
    if (!detail.empty())
        text += " (" + ascii::OneLine(detail) + ")";
    return text;
}
