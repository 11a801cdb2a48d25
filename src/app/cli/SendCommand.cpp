// mirla-cli send: writes a message as the composer does (base64 text in the
// charset its bytes are in, attachments streamed from their files) and
// sends it through the SMTP server of Mirla.ini, from the
// chosen account's sender address, protected and authenticated as the
// SMTP keys of the settings ask.

#include "app/cli/CliCommand.h"
#include "app/cli/CliKeyring.h"

#include "config/CommandLine.h"
#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "mail/LineSplitter.h"
#include "mail/OrnMsg.h"
#include "mail/OrnSMTP.h"
#include "mail/TextCharSet.h"
#include "watcher/core/FailureReason.h"
#include "composer/core/SmtpSetup.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// This one text serves both as the registered usage line and as the hint after an unknown
// argument, so the two cannot drift apart.
constexpr const char* kUsage =
    "send [--config-dir DIR] [--account NAME] --to LIST [--cc LIST] [--bcc LIST] [--subject TEXT] "
    "[--attach FILE]... [--body-file FILE]";

// Every failure of send, from a bad argument to an SMTP error, exits with status 1.
int Fail(const std::string& text)
{
    std::fprintf(stderr, "mirla-cli send: %s\n", text.c_str());
    return 1;
}

// The stream is read to its end, and only a bad stream counts as failure, so empty input gives an
// empty body and true.
bool ReadAll(std::istream& in, std::string& out)
{
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return !in.bad();
}

int Send(const std::vector<std::string_view>& args)
{
    CommonOptions common = ParseCommonOptions(args);
    if (!common.error.empty())
        return Fail(common.error);

    std::string account, to, cc, bcc, subject, bodyFile;
    bool haveAccount = false;
    std::vector<std::string> attachments;
    const std::vector<std::string>& a = common.arguments;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string& opt = a[i];
        // Taking a value advances i past it so the loop skips it; at the end of the list it
        // returns false and leaves the target unchanged.
        auto value = [&](std::string& into) {
            if (i + 1 >= a.size())
                return false;
            into = a[++i];
            return true;
        };
        bool ok = true;
        if (opt == "--account") {
            ok = value(account);
            // This is set before ok is checked, but a missing value still fails just below.
            haveAccount = true;
        } else if (opt == "--to") {
            ok = value(to);
        } else if (opt == "--cc") {
            ok = value(cc);
        } else if (opt == "--bcc") {
            ok = value(bcc);
        } else if (opt == "--subject") {
            ok = value(subject);
        } else if (opt == "--body-file") {
            ok = value(bodyFile);
        } else if (opt == "--attach") {
            // --attach may repeat, and each value is appended in order.
            std::string file;
            ok = value(file);
            attachments.push_back(file);
        } else {
            return Fail("unknown argument '" + opt + "'\nusage: mirla-cli " + kUsage);
        }
        if (!ok)
            return Fail(opt + " needs a value");
    }
    // Only --to is required; cc, bcc and subject may stay empty.
    if (to.empty())
        return Fail("--to is required (the message needs a recipient)");

    std::string dir = ResolveConfigDir(common.configDir);
    Settings settings;
    ReadMirlaIni(dir, settings);
    TAccountList accounts;
    if (!ReadAccounts(dir, accounts, settings))
        return Fail("no " + std::string(kAccountsIni) + " in " + dir);
    // Keyring passwords are filled in before the sending account is chosen, so SetUpSmtp sees
    // them.
    FetchKeyringPasswords(settings, accounts);
    const TPOPAcc* from = nullptr;
    for (int i = 0; i < accounts.Count() && !from; ++i) {
        const TPOPAcc* acc = accounts.ObjectAt(i);
        if (!acc)
            continue;
        // With --account, the first account whose list name or acc_name matches wins; without it,
        // only the account at DefaultAccount is used, with no fallback, so an index past the list
        // gives "no default account".
        if (haveAccount ? (accounts.NameAt(i) == account || acc->acc_name == account)
                        : i == settings.DefaultAccount)
            from = acc;
    }
    if (!from)
        return Fail(haveAccount ? "no account named '" + account + "'" : std::string("no default account"));
    if (settings.smtphost.empty())
        return Fail("no SMTP server (smtphost) in " + std::string(kMirlaIni));

    TOrnMsg msg;
    msg.From = from->auth_addr;
    msg.UserName = from->auth_name;
    msg.SendTo = to;
    msg.CC = cc;
    msg.BCC = bcc;
    msg.Subject = subject;
    msg.TextEncoding = teBase64;
    msg.StreamAttachments = true;
    std::string body;
    if (bodyFile.empty()) {
        if (!ReadAll(std::cin, body))
            return Fail("cannot read the text from standard input");
    } else {
        // Binary mode passes the bytes, carriage returns included, to SplitLines unchanged.
        std::ifstream in(bodyFile, std::ios::binary);
        if (!in || !ReadAll(in, body))
            return Fail("cannot read " + bodyFile);
    }
    msg.Text = SplitLines(body);
    // The charset is chosen after the body is read, from the subject and text together.
    msg.CharSet = CharSetOfText(msg.Subject, msg.Text);
    for (const std::string& file : attachments) {
        // Every attachment is checked before any connection is made, and the first problem ends
        // the command with nothing sent.
        if (std::string why = AttachmentProblem(file); !why.empty())
            return Fail(why);
        msg.AttachedFiles.Add(file);
    }

    TOrnSMTP smtp;
    // An empty reason means the client is ready.
    if (std::string why = SetUpSmtp(smtp, settings, *from); !why.empty())
        return Fail(why);
    bool reported = false;
    // Only the first error event is printed; later ones only keep reported true, which decides the
    // messages and exit status below.
    smtp.OnError = [&](MailConnection&, int code, const std::string& text) {
        if (!reported)
            std::fprintf(stderr, "mirla-cli send: SMTP error %d: %s\n", code, text.c_str());
        reported = true;
    };
    // The whole send is one operation, bounded as a check is.
    MailConnection::Bound bound(smtp);
    try {
        smtp.Connect();
        // If the error event has already printed the server's line, only the reason follows;
        // otherwise the message names host and port.
        if (smtp.Failed) {
            if (reported)
                return Fail(ReasonOf(smtp).WithDetail());
            return Fail("cannot connect to " + smtp.Host + ":" + smtp.Port + ": " + ReasonOf(smtp).WithDetail());
        }
        // Send reports trouble through the error event, not a return value, so reported is checked
        // afterward.
        smtp.Send(msg);
        if (reported)
            return Fail(ReasonOf(smtp).WithDetail());
        smtp.Quit();
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    // An error raised during Quit still makes the status 1, with no further message.
    return reported ? 1 : 0;
}

// Built at static initialisation, this adds "send" to CliCommand::All before main runs.
const CliCommand::Registrar registrar("send", kUsage, Send);

}  // namespace
