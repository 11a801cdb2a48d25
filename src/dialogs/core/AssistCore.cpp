/*
 * Drives the new-account wizard as a five-step machine over step_, with the window writing the
 * user's input into F. Suiv moves forward, proposing a server name when step 3 is entered. On step
 * 5 it checks the name and lets Finish append a TPOPAcc built from F. ProposeServer remembers its
 * last proposal in proposed_, so a name the user typed is never overwritten. Target turns the same
 * fields into a ProbeTarget for the connection test.
 */
#include "dialogs/core/AssistCore.h"

#include "text/AsciiText.h"
#include "dialogs/core/AssistTexts.h"
#include "dialogs/core/ServerName.h"

#include <memory>

AssistCore::AssistCore(TAccountList& accounts) : accounts_(accounts) {}

// Only the step is reset; F, proposed_ and done_ keep their values.
void AssistCore::FormShow() { step_ = 1; }

bool AssistCore::SuivEnabled() const
{
    switch (step_) {
    case 1: return !F.EdName.empty();
    case 2: return !F.EdMail.empty();
    // Web-mail types pass without a server. Choose never passes, so step 3 requires a type.
    case 3: return F.CBType == Hotmail || F.CBType == Yahoo || (EdPopEnabled() && !F.EdPop.empty());
    case 4: return !F.EdLogin.empty() && !F.EdPass.empty();
    default: return !F.EdNamCpt.empty();
    }
}

std::string AssistCore::SuivCaption() const { return step_ == 5 ? AssistTexts::Finish : AssistTexts::Next; }

// Steps run from 1 to 5, so step 1 reads Titles[0].
std::string AssistCore::Title() const { return AssistTexts::Titles[step_ - 1]; }

std::string AssistCore::State() const { return std::to_string(step_) + "/5"; }

AssistCore::Focus AssistCore::FocusField() const
{
    switch (step_) {
    case 1: return Focus::EdName;
    case 2: return Focus::EdMail;
    // Keep leaves the focus where it is, since the server field is disabled for web-mail and
    // Choose.
    case 3: return EdPopEnabled() ? Focus::EdPop : Focus::Keep;
    case 4: return Focus::EdLogin;
    default: return Focus::EdNamCpt;
    }
}

AssistCore::Outcome AssistCore::Suiv()
{
    if (step_ == 5) {
        // An empty name returns Nothing, which shows no message.
        if (F.EdNamCpt.empty())
            return Outcome::Nothing;
        // Read back, a name that trims to nothing would end the account
        // list there.
        if (ascii::Trim(F.EdNamCpt).empty())
            return Outcome::BlankName;
        // Finish fails only on a duplicate name.
        return Finish() ? Outcome::Finished : Outcome::Duplicate;
    }
    ++step_;
    // The proposal is made only on entering step 3 from step 2, not when coming back from step 4.
    if (step_ == 3)
        ProposeServer();
    return Outcome::Moved;
}

void AssistCore::Prev()
{
    if (step_ > 1)
        --step_;
}

ServerSecurity::Service AssistCore::ServiceOf() const
{
    return F.CBType == Imap ? ServerSecurity::Service::Imap : ServerSecurity::Service::Pop3;
}

void AssistCore::ProposeServer()
{
    // The server usually is "pop." (or "imap.") and the part of the address
    // after "@"; a name the user typed stays.
    if (!F.EdPop.empty() && F.EdPop != proposed_)
        return;
    const std::string proposal = ServerName::FromAddress(F.EdMail, ServiceOf());
    // An empty proposal leaves both the field and proposed_ untouched.
    if (proposal.empty())
        return;
    proposed_ = proposal;
    F.EdPop = proposed_;
}

void AssistCore::SecurityChanged(int index)
{
    // The new index is checked against the current port text before F.Security is updated.
    if (std::optional<std::string> port = ServerSecurity::ProposedPort(F.PortTxt, index, ServiceOf()))
        F.PortTxt = *port;
    F.Security = index;
}

void AssistCore::TypeChanged(int type)
{
    F.CBType = type;
    // Web-mail and "挑選" leave the server fields as they are, for a type
    // chosen after them.
    if (!EdPopEnabled())
        return;
    ProposeServer();
    if (std::optional<std::string> port = ServerSecurity::ProposedPort(F.PortTxt, F.Security, ServiceOf()))
        F.PortTxt = *port;
}

ProbeTarget AssistCore::Target(unsigned waitMs) const
{
    ProbeTarget t;
    // The probe uses the trimmed host, while Finish stores EdPop as typed.
    t.host = ascii::Trim(F.EdPop);
    t.port = ServerSecurity::PortOf(F.PortTxt, F.Security, ServiceOf());
    t.security = ServerSecurity::KeyOf(F.Security);
    t.imap = F.CBType == Imap;
    t.pinnedSha256 = F.CertSha256;
    t.user = F.EdLogin;
    t.password = F.EdPass;
    t.waitMs = waitMs;
    return t;
}

bool AssistCore::Finish()
{
    // Names are compared without case, against the object's name or, for an empty slot, the list's
    // own name.
    for (int i = 0; i < accounts_.Count(); ++i) {
        const TPOPAcc* a = accounts_.ObjectAt(i);
        if (ascii::EqualsNoCase(a ? a->acc_name : accounts_.NameAt(i), F.EdNamCpt))
            return false;
    }
    auto a = std::make_unique<TPOPAcc>();
    a->acc_name = F.EdNamCpt;
    a->host_name = F.EdPop;
    a->user_name = F.EdLogin;
    a->password = F.EdPass;
    // Web-mail accounts use neither: they keep the classic port and no
    // protection setting.
    const bool pop3 = EdPopEnabled() || F.CBType == Choose;
    // Web-mail accounts get port 110 here and, below, an empty security key and pin.
    a->port_number = pop3 ? ServerSecurity::PortOf(F.PortTxt, F.Security, ServiceOf()) : 110;
    a->inactive = false;
    a->auth_name = F.EdName;
    a->auth_addr = F.EdMail;
    a->isign = false;
    a->last_count = -2;
    // The web field is 1 for HOTMAIL, 2 for YAHOO and 0 for every other type.
    a->web = std::uint8_t(F.CBType == Hotmail ? 1 : F.CBType == Yahoo ? 2 : 0);
    // IMAP is marked explicitly; every other type leaves the protocol empty.
    a->protocol = F.CBType == Imap ? "imap" : "";
    a->security = pop3 ? ServerSecurity::KeyOf(F.Security) : std::string();
    a->cert_sha256 = pop3 ? F.CertSha256 : std::string();
    accounts_.Append(F.EdNamCpt, std::move(a));
    done_ = true;
    return true;
}
