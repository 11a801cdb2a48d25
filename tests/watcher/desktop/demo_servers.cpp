// mirla-demo-servers: a throwaway local mail system for trying Mirla out.
// Starts Dovecot (POP3 and IMAP) on free loopback ports with three mailboxes, and
// OpenSMTPD delivering into them where it can run (it needs root), fills a
// settings folder whose accounts point at them (two POP3, one IMAP), prints
// "imap PORT TLSPORT" (0 without TLS), then "ready PORT" and keeps
// running, delivering a new sample message now and then, until it is asked
// to stop (SIGTERM, SIGINT, SIGHUP, or its parent ending). Stopping removes
// the mail system and its files.
// With --wizard the settings folder gets no Accounts.ini, so Mirla starts
// with its new-account wizard, and Dovecot also speaks TLS with a
// certificate made for the run (signed by a CA nobody trusts, as a home
// server's would be): it prints "tls PORT" before "ready", and IMAP offers
// STARTTLS on its plain port and implicit TLS on TLSPORT.
#include "config/CommandLine.h"
#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "TestAccounts.h"
#include "TestPki.h"
#include "TestServers.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <sys/prctl.h>

namespace {

const char* const kSubjects[] = {
    "Welcome to Mirla",
    "Lunch on Friday?",
    "Your weekly report",
    "Photos from the trip",
    "Meeting moved to 3 pm",
    "Re: the new skin",
    "Invoice 2026-117",
};

std::string SampleMessage(int i)
{
    const int n = int(sizeof kSubjects / sizeof kSubjects[0]);
    char date[64];
    std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&now));
    return std::string("From: Demo Sender <sender@demo.invalid>\r\n") +
           "To: You <demo@demo.invalid>\r\n" + "Date: " + date + "\r\n" +
           "Subject: " + kSubjects[i % n] + "\r\n" +
           "Message-ID: <demo-" + std::to_string(i) + "@demo.invalid>\r\n" +
           "\r\n" + "This is sample message " + std::to_string(i + 1) + " of the Mirla demo.\r\n";
}

std::unique_ptr<TPOPAcc> Account(const std::string& name, const std::string& user, const std::string& pw, int port)
{
    auto a = mirla::test::LoopbackAccount(name, user, pw, port);
    a->auth_name = "Demo User";
    a->auth_addr = user + "@demo.invalid";
    return a;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "mirla-demo-servers: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const CommonOptions options = ParseCommonOptions(argc, argv);
    if (!options.error.empty() || options.configDir.empty())
        return Fail("usage: mirla-demo-servers --config-dir DIR [--every SECONDS]");
    int every = 60;
    bool wizard = false;
    for (std::size_t i = 0; i < options.arguments.size(); ++i) {
        if (options.arguments[i] == "--every" && i + 1 < options.arguments.size())
            every = std::max(1, std::atoi(options.arguments[i + 1].c_str()));
        wizard = wizard || options.arguments[i] == "--wizard";
    }

    // Stop with whoever started us, even when it is killed outright.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, nullptr);

    std::unique_ptr<mirla::test::DovecotServer> pop3;
    std::unique_ptr<mirla::test::TestPki> pki;
    try {
        mirla::test::ServerCertificate cert;
        if (wizard) {
            pki = std::make_unique<mirla::test::TestPki>();
            cert = {pki->LocalFile(), pki->KeyFile()};
        }
        pop3 = std::make_unique<mirla::test::DovecotServer>(
            std::vector<mirla::test::MailUser>{{"demo", "demo-pw"}, {"team", "team-pw"}, {"office", "office-pw"}}, cert);
    } catch (const std::exception& e) {
        return Fail(std::string("Dovecot did not start: ") + e.what());
    }
    // Sending is optional: without OpenSMTPD the demo still watches mail.
    std::unique_ptr<mirla::test::SmtpdServer> smtp;
    const std::string noSmtp = mirla::test::SmtpdServer::Unavailable();
    if (noSmtp.empty()) {
        try {
            smtp = std::make_unique<mirla::test::SmtpdServer>(*pop3, "demo.invalid");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mirla-demo-servers: no SMTP server: %s\n", e.what());
        }
    } else {
        std::fprintf(stderr, "mirla-demo-servers: no SMTP server: %s\n", noSmtp.c_str());
    }
    int delivered = 0;
    for (; delivered < 3; ++delivered)
        pop3->Deliver("demo", SampleMessage(delivered));
    // The IMAP box keeps its mail: one read message the counter leaves out,
    // two unread it counts.
    pop3->Deliver("office", SampleMessage(3));
    pop3->MarkAllSeen("office");
    pop3->Deliver("office", SampleMessage(4));
    pop3->Deliver("office", SampleMessage(5));

    std::string error;
    const std::string& dir = options.configDir;
    if (!EnsureConfigDir(dir, &error) || !SeedConfigDir(dir, DefaultsDir(), &error))
        return Fail(error);
    Settings settings;
    ReadMirlaIni(dir, settings);
    settings.autoconnect = true;
    settings.autocheck = true;
    settings.minutes = 1;
    settings.icon_tray = true;
    settings.qohk = "Maj+Ctrl+M";
    if (smtp) {
        settings.smtphost = "127.0.0.1";
        settings.smtpport = smtp->Port();
        settings.qomail = true;
    }
    TAccountList accounts;
    accounts.Append("Demo", Account("Demo", "demo", "demo-pw", pop3->Port()));
    accounts.Append("Team", Account("Team", "team", "team-pw", pop3->Port()));
    auto office = Account("Office", "office", "office-pw", pop3->ImapPort());
    office->protocol = "imap";
    accounts.Append("Office", std::move(office));
    if (!SaveConfig(dir, settings, &error) || (!wizard && !SaveAccounts(dir, accounts, 0, &error)))
        return Fail(error);
    if (wizard)
        std::printf("tls %d\n", pop3->TlsPort());
    std::printf("imap %d %d\n", pop3->ImapPort(), pop3->ImapTlsPort());

    if (smtp)
        std::printf("ready %d %d\n", pop3->Port(), smtp->Port());
    else
        std::printf("ready %d\n", pop3->Port());
    std::fflush(stdout);

    for (;;) {
        timespec wait{every, 0};
        const int sig = sigtimedwait(&stops, nullptr, &wait);
        if (sig > 0)
            break;
        // New mail keeps arriving for a while, so the checks have news.
        if (delivered < 10) {
            static const char* const kBoxes[] = {"demo", "office", "team"};
            pop3->Deliver(kBoxes[delivered % 3], SampleMessage(delivered));
            ++delivered;
        }
    }
    return 0;
}
