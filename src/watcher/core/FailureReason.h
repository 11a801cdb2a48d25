#pragma once

#include "mail/MailConnection.h"
#include "mail/Socket.h"

#include <string>

class TOrnIMAP;
class TOrnPOP;
class TOrnSMTP;

// Why a server session failed, as the user is told it: the same kinds for
// the check, the connection test, the composer's send and mirla-cli.
enum class FailureKind {
    None,
    WrongLogin,          // the server refused the name or the password
    MailboxLocked,       // another program holds the mailbox
    NotFound,            // the server's name is unknown
    Refused,             // nothing takes connections at that port
    Unreachable,         // no route to the server
    TimedOut,            // no answer in time
    Untrusted,           // the certificate is vouched for by nobody we trust
    CertificateChanged,  // not the certificate pinned for the account
    TlsFailed,           // the protection asked for could not be put in place
    ServerClosed,        // the server ended the connection
    ProtocolError,       // a reply that is none
    RecipientRefused,    // the SMTP server refused a recipient
    ServerRefused,       // the server refused another step
    BadSecurity,         // the account's security setting is none we know
    Other,
};

// What happened, as the connection layer and the last reply tell it.
struct FailureFacts {
    bool smtp = false;
    bool imap = false;
    MailConnection::OpenFailure open;
    MailConnection::FailureNote note;
    std::string reply;      // "-ERR" / "+OK" (POP3), the three digits (SMTP), "NO" / "BAD" / "BYE" (IMAP); empty: none came
    std::string replyText;  // the client's text for it
    std::string pinnedSha256;
    Socket::PeerCertificate certificate;
};

FailureKind ClassifyFailure(const FailureFacts& facts);

// The facts as the client holds them after a failed operation.
FailureFacts FactsOf(const TOrnPOP& pop);
FailureFacts FactsOf(const TOrnSMTP& smtp);
FailureFacts FactsOf(const TOrnIMAP& imap);

// The kind and the words, with the client's own text beside them where it
// says more than the kind does (a server's refusal, a technical reason).
struct FailureReason {
    FailureKind kind = FailureKind::None;
    std::string detail;
    // "伺服器拒絕了帳號或密碼"
    std::string Words() const;
    // "伺服器拒絕了帳號或密碼 (-ERR [AUTH] Authentication failed.)"
    std::string WithDetail() const;
};
FailureReason ReasonOf(const TOrnPOP& pop);
FailureReason ReasonOf(const TOrnSMTP& smtp);
FailureReason ReasonOf(const TOrnIMAP& imap);
