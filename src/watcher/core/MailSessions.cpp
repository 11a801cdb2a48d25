/*
 * Each mailbox gets one line, made the first time it is asked for and shared after that. The file
 * also builds POP3 and IMAP clients (the injected makers when set, else the program's own setup)
 * and copies an account's server settings onto a client. At the end it calls off, or waits out,
 * every line's queue.
 */
#include "watcher/core/MailSessions.h"

#include "config/TPOPAcc.h"
#include "watcher/core/NewMailTracker.h"

MailSessions::MailSessions(PostBack post) : post_(std::move(post)) {}

MailSessions::~MailSessions() { CancelAll(); }

std::shared_ptr<MailSessions::Line> MailSessions::LineOf(const std::string& mailbox)
{
    // operator[] inserts an empty pointer for a mailbox not seen before, so only the first request
    // builds the line and later ones get the same object; it runs inline when no poster was given.
    std::shared_ptr<Line>& line = lines_[mailbox];
    if (!line)
        line = std::make_shared<Line>(Inline());
    return line;
}

std::shared_ptr<MailSessions::Line> MailSessions::LineOf(const TPOPAcc& account)
{
    return LineOf(NewMailTracker::MailboxOf(account));
}

std::shared_ptr<TOrnPOP> MailSessions::NewClient() const
{
    if (MakeClient)
        return MakeClient();
    auto pop = std::make_shared<TOrnPOP>();
    pop->StrErrorInFormatOfMsg = "Error";
    pop->RetrieveProgressStep = 10;
    return pop;
}

bool MailSessions::UseAccount(TOrnPOP& pop, const TPOPAcc& account)
{
    // An unknown security value returns before any field is set, so the client keeps its previous
    // settings.
    const std::optional<TOrnPOP::TSecurity> security = TOrnPOP::ParseSecurity(account.security);
    if (!security)
        return false;
    pop.Host = account.host_name;
    pop.UserId = account.user_name;
    pop.UserPasswd = account.password;
    pop.Port = std::to_string(account.port_number);
    pop.PinnedSha256 = account.cert_sha256;
    pop.Security = *security;
    return true;
}

std::shared_ptr<TOrnIMAP> MailSessions::NewImapClient() const
{
    if (MakeImapClient)
        return MakeImapClient();
    auto imap = std::make_shared<TOrnIMAP>();
    imap->RetrieveProgressStep = 10;
    return imap;
}

bool MailSessions::UseAccount(TOrnIMAP& imap, const TPOPAcc& account)
{
    const std::optional<TOrnIMAP::TSecurity> security = TOrnIMAP::ParseSecurity(account.security);
    if (!security)
        return false;
    const bool implicitTls = *security == TOrnIMAP::TSecurity::Tls;
    // A port outside 1..65535 (0, say, or 70000) falls back to 993 for tls and to 143 for starttls
    // or none; the POP3 variant copies the port unchecked.
    const int port = account.port_number > 0 && account.port_number <= 65535 ? account.port_number
                                                                              : (implicitTls ? 993 : 143);
    imap.Host = account.host_name;
    imap.UserId = account.user_name;
    imap.UserPasswd = account.password;
    imap.Port = std::to_string(port);
    imap.PinnedSha256 = account.cert_sha256;
    imap.Security = *security;
    return true;
}

void MailSessions::CancelAll()
{
    for (auto& [mailbox, line] : lines_)
        line->queue.Cancel();
}

bool MailSessions::WaitIdle(std::chrono::milliseconds limit) const
{
    // One deadline covers every line: each wait gets only what is left, clamped at zero. With a
    // limit of 500 ms and a first line that takes 300, the second gets at most 200.
    const auto until = std::chrono::steady_clock::now() + limit;
    for (const auto& [mailbox, line] : lines_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (!line->queue.WaitIdle(std::max(left, std::chrono::milliseconds(0))))
            return false;
    }
    return true;
}
