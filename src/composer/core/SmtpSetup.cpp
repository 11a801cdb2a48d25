/*
 * Fills the SMTP client from the settings and the sending account: server, port, time limit,
 * protection, certificate pin and login. A protection value it cannot parse stops the setup with a
 * reason rather than a guess.
 */
#include "composer/core/SmtpSetup.h"

#include "config/Settings.h"
#include "config/TPOPAcc.h"
#include "mail/OrnSMTP.h"

std::string SetUpSmtp(TOrnSMTP& smtp, const Settings& settings, const TPOPAcc& sender)
{
    smtp.Host = settings.smtphost;
    smtp.Port = std::to_string(settings.smtpport);
    smtp.TimeOut = std::uint32_t(WaitLimitMs(settings.timeout));
    // Guessing "none" for a mistyped value would send the login in clear.
    const auto security = MailConnection::ParseSecurity(settings.smtp_security);
    if (!security)
        return "smtp_security = " + settings.smtp_security + " is not tls, starttls or none; not sent.";
    smtp.Security = *security;
    smtp.PinnedSha256 = settings.smtp_cert_sha256;
    smtp.UseAuth = settings.smtp_auth;
    // The user and the password fall back to the incoming login each on its own, so an SMTP user
    // with an empty SMTP password is paired with the incoming password.
    smtp.AuthUser = sender.smtp_user.empty() ? sender.user_name : sender.smtp_user;
    smtp.AuthPassword = sender.smtp_password.empty() ? sender.password : sender.smtp_password;
    return {};
}
