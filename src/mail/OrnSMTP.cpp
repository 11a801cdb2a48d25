#include "mail/OrnSMTP.h"

#include "mail/Base64EncodingStream.h"
#include "mail/Base64Lines.h"
#include "mail/MailAddress.h"
#include "mail/MailDate.h"
#include "mail/OrnMsg.h"
#include "text/AsciiText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <system_error>

namespace {

constexpr int kDefaultPort = 25;
// Message lines are written in blocks of about this size rather than one
// send per line.
constexpr std::size_t kDataBlock = 64 * 1024;

// Command texts.
const char* const kHelo = "HELO ";
const char* const kEhlo = "EHLO ";
const char* const kStartTls = "STARTTLS";
const char* const kAuthPlain = "AUTH PLAIN ";
const char* const kAuthLogin = "AUTH LOGIN";
// What the transcript events show instead of credentials (hosts may log
// them); base64 hides nothing.
const char* const kAuthPlainShown = "AUTH PLAIN ********\r\n";
const char* const kSecretShown = "********\r\n";
const char* const kMailFrom = "MAIL FROM:<";
const char* const kRcptTo = "RCPT TO:<";
const char* const kData = "DATA";
const char* const kRset = "RSET";
const char* const kQuit = "QUIT";
const char* const kEndOfData = "\r\n.\r\n";
const char* const kCrLf = "\r\n";

bool HasLineBreak(const std::string& s)
{
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

TOrnSMTP::TOrnSMTP(std::unique_ptr<Socket> socket) : MailConnection(std::move(socket))
{
    Port = "25";
}

TOrnSMTP::~TOrnSMTP() = default;

void TOrnSMTP::Disconnected()
{
    if (OnQuit)
        OnQuit(*this);
}

void TOrnSMTP::SocketFailed(int code)
{
    // The last reply may be an earlier step's success: the lost connection
    // is why.
    NoteFailure(code, code);
    RaiseError(code);
}

void TOrnSMTP::RaiseError(int reason)
{
    Failed = true;
    CloseSocket();
    Connected = false;
    // The last reply's code is what callers get; a reply that never came
    // has no code, and then the reason (a system error number for a lost
    // connection, the step's negative result otherwise) stands in.
    int code = 0;
    const char* b = LastReplyCode.data();
    const char* e = b + LastReplyCode.size();
    auto [p, ec] = std::from_chars(b, e, code);
    const bool answered = !LastReplyCode.empty() && ec == std::errc() && p == e;
    if (!answered)
        code = lostCode_ ? lostCode_ : reason;
    NoteFailure(reason, answered ? 0 : lostCode_ ? lostCode_ : std::max(reason, 0));
    if (OnError)
        OnError(*this, code, LastReplyText);
}

void TOrnSMTP::LoseConnection(int code, const char* text)
{
    lostCode_ = code;
    LastReplyCode.clear();
    LastReplyText = text;
    CloseSocket();
}

bool TOrnSMTP::Check(const char* expected)
{
    if (!Failed)
        Failed = LastReplyCode != expected;
    return !Failed;
}

std::string TOrnSMTP::ReadReply()
{
    // Lines are joined across receives (a line split between two receives
    // is one line), continuation lines ("250-") are skipped, and the reply
    // ends at its final line ("250 "). A closed connection, a silent
    // server, a line that is no reply line, or an oversized reply end the
    // read as a failed reply.
    lostCode_ = 0;
    replyLines_.clear();
    std::size_t lines = 0;
    std::string line, code;
    for (;;) {
        if (!ReadLine(line, kMaxReplyLine)) {
            LoseConnection(LastLoss().code, LastLoss().text);
            break;
        }
        // Three digits, then a blank, a dash or the line's end; every line
        // of one reply carries the same code (RFC 5321, 4.2).
        std::size_t body = line.size() - 2;
        bool shaped = body >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                      std::isdigit(static_cast<unsigned char>(line[1])) &&
                      std::isdigit(static_cast<unsigned char>(line[2])) &&
                      (body == 3 || line[3] == ' ' || line[3] == '-');
        if (!shaped || (!code.empty() && line.compare(0, 3, code) != 0)) {
            LoseConnection(EPROTO, "Unexpected reply from the server.");
            break;
        }
        code = line.substr(0, 3);
        LastReplyCode = code;
        LastReplyText = ascii::Trim(line.substr(3, 64));
        replyLines_.push_back(body > 3 ? line.substr(4, body - 4) : std::string());
        // "250 text" is final, and so is a bare "250" (RFC 5321 allows a
        // reply without text); "250-text" continues.
        if (body == 3 || line[3] == ' ')
            break;
        if (++lines > kMaxReplyLines) {
            LoseConnection(EMSGSIZE, "Reply too long.");
            break;
        }
    }
    if (lostCode_)
        line.clear();
    if (OnReceiveTextFromSocket)
        OnReceiveTextFromSocket(*this, line);
    return line;
}

std::string TOrnSMTP::HeloArgument() const
{
    std::string local = SocketRef().LocalHostName();
    if (local.empty())
        local = "localhost";
    if (IsIPAddress(local))
        return "[" + local + "]";
    if (local.find('.') == std::string::npos && !IsIPAddress(Host))
        return local + "." + Host;
    return local;
}

void TOrnSMTP::Refuse(int code, const std::string& text)
{
    LastReplyCode.clear();
    LastReplyText = text;
    lostCode_ = code;
    RaiseError(code);
}

bool TOrnSMTP::Exchange(const std::string& command, const char* expected, const char* step, const char* shown)
{
    const std::string hidden = shown ? shown : "";
    SendCommand(command + kCrLf, shown ? &hidden : nullptr);
    ReadReply();
    if (Check(expected))
        return true;
    // A reply that came names the step that was refused; a lost one keeps
    // its own reason.
    if (!LastReplyCode.empty())
        LastReplyText = std::string(step) + " refused: " + LastReplyText;
    RaiseError(-1);
    return false;
}

bool TOrnSMTP::Greet()
{
    ReadReply();
    if (Check("220"))
        return true;
    RaiseError(-1);
    return false;
}

bool TOrnSMTP::Ehlo()
{
    return Exchange(kEhlo + HeloArgument(), "250", "EHLO");
}

bool TOrnSMTP::Offers(std::string_view keyword) const
{
    // The first line is the server's name, the others one extension each.
    for (std::size_t i = 1; i < replyLines_.size(); ++i) {
        std::string_view line = replyLines_[i];
        if (ascii::EqualsNoCase(line.substr(0, line.find(' ')), keyword))
            return true;
    }
    return false;
}

std::vector<std::string> TOrnSMTP::AuthMechanisms() const
{
    // "AUTH PLAIN LOGIN", and the "AUTH=PLAIN" of servers older than the
    // standard form.
    std::vector<std::string> out;
    for (std::size_t i = 1; i < replyLines_.size(); ++i) {
        const std::string& line = replyLines_[i];
        if (line.size() < 5 || !ascii::EqualsNoCase(std::string_view(line).substr(0, 4), "AUTH")
            || (line[4] != ' ' && line[4] != '='))
            continue;
        std::size_t p = 5;
        while (p < line.size()) {
            std::size_t end = line.find(' ', p);
            if (end == std::string::npos)
                end = line.size();
            if (end > p)
                out.push_back(ascii::Upper(line.substr(p, end - p)));
            p = end + 1;
        }
    }
    return out;
}

bool TOrnSMTP::UpgradeToTls()
{
    std::string why;
    if (StartTls(why))
        return true;
    Refuse(ECONNREFUSED, "TLS failed: " + why);
    return false;
}

bool TOrnSMTP::Authenticate()
{
    // Credentials in plain text can be read by anyone on the path; only a
    // connection that never leaves this machine is exempt.
    if (!TlsActive() && !IsLoopbackHost(Host)) {
        Refuse(EACCES, "AUTH is not sent over an unencrypted connection.");
        return false;
    }
    const std::vector<std::string> mechanisms = AuthMechanisms();
    auto offered = [&](const char* name) {
        return std::find(mechanisms.begin(), mechanisms.end(), name) != mechanisms.end();
    };
    if (offered("PLAIN")) {
        const std::string token = EncodeBase64Run(std::string(1, '\0') + AuthUser + '\0' + AuthPassword);
        return Exchange(kAuthPlain + token, "235", "AUTH", kAuthPlainShown);
    }
    if (offered("LOGIN")) {
        return Exchange(kAuthLogin, "334", "AUTH") && Exchange(EncodeBase64Run(AuthUser), "334", "AUTH", kSecretShown)
               && Exchange(EncodeBase64Run(AuthPassword), "235", "AUTH", kSecretShown);
    }
    Refuse(EPROTO, mechanisms.empty() ? "The server offers no AUTH." : "The server offers no AUTH PLAIN or LOGIN.");
    return false;
}

void TOrnSMTP::Connect()
{
    Bound bound(*this);
    Failed = false;
    out_.clear();
    lostCode_ = 0;
    if (!OpenSocket(kDefaultPort)) {
        Failed = true;
        return;
    }
    // The open is blocking: connected or failed by now.
    if (Security == TSecurity::Tls && !UpgradeToTls())
        return;
    if (!Greet())
        return;
    if (Security == TSecurity::None && !UseAuth) {
        SendCommand(kHelo + HeloArgument() + kCrLf);
        ReadReply();
        if (!Check("250"))
            RaiseError(-1);
        Canceled = false;
        return;
    }
    if (!Ehlo())
        return;
    if (Security == TSecurity::StartTls) {
        if (!Offers(kStartTls)) {
            NoteTlsFailure();
            Refuse(EPROTO, "The server does not offer STARTTLS.");
            return;
        }
        if (!Exchange(kStartTls, "220", kStartTls)) {
            NoteTlsFailure();
            return;
        }
        // Bytes after the 220 came in plain text; read after the upgrade
        // they would pass for protected replies.
        std::string early;
        if (TakeBuffered(early)) {
            Refuse(EPROTO, "Plain text after the STARTTLS reply.");
            return;
        }
        // What the server said before TLS may have been forged: ask again.
        if (!UpgradeToTls() || !Ehlo())
            return;
    }
    if (UseAuth && !Authenticate())
        return;
    Canceled = false;
}

bool TOrnSMTP::Send(TOrnMsg& Msg)
{
    if (!Connected)
        throw MailUsageError("Not connected.");
    if (Msg.From.empty())
        throw MailUsageError("\"From\" field not specified.");
    if (Msg.SendTo.empty())
        throw MailUsageError("\"SendTo\" field not specified.");
    std::string sender = ExtractAddress(Msg.From, false);
    // One transaction for To, Cc and Bcc together: the server takes the
    // message for all of them or for none, so a refused address cannot
    // leave some recipients served and a second send serving them twice.
    std::vector<std::string> recipients;
    for (const std::string* list : {&Msg.SendTo, &Msg.CC, &Msg.BCC})
        for (std::string& a : SplitAddressList(*list))
            if (std::find(recipients.begin(), recipients.end(), a) == recipients.end())
                recipients.push_back(std::move(a));
    // An address must not carry a second command onto the wire.
    bool bad = HasLineBreak(sender);
    for (const std::string& a : recipients)
        bad = bad || HasLineBreak(a);
    if (bad)
        throw MailUsageError("Line break inside an address.");

    Msg.Date = FormatMailDate(std::chrono::system_clock::now());
    if (Msg.RawMail.empty())
        Msg.FillRawMail();
    if (Canceled)
        return false;
    // Bounded from here: writing the message above is no wait for the server.
    Bound bound(*this);
    if (OnBeforeSend)
        OnBeforeSend(*this);
    int result = SendTransaction(sender, recipients, Msg);
    if (result <= 0)
        RaiseError(result);
    if (Progress < 100 && OnSendProgress)
        OnSendProgress(*this, 100);
    if (OnAfterSend)
        OnAfterSend(*this);
    return true;
}

void TOrnSMTP::FlushData()
{
    if (out_.empty())
        return;
    std::string block;
    block.swap(out_);
    SendRaw(block.data(), block.size());
}

int TOrnSMTP::SendTransaction(const std::string& sender, const std::vector<std::string>& recipients, TOrnMsg& msg)
{
    if (recipients.empty())
        return 1;
    SendCommand(kMailFrom + sender + ">" + kCrLf);
    ReadReply();
    if (!Check("250"))
        return -1;
    for (const std::string& r : recipients) {
        SendCommand(kRcptTo + r + ">" + kCrLf);
        ReadReply();
        if (!Check("250")) {
            // Which of many recipients was refused is what the user must fix.
            if (!LastReplyCode.empty())
                LastReplyText = "Recipient <" + r + "> refused: " + LastReplyText;
            return -2;
        }
    }
    SendCommand(std::string(kData) + kCrLf);
    ReadReply();
    if (!Check("354"))
        return -3;

    if (int result = SendData(msg); result <= 0)
        return result;
    if (OnSendTextToSocket)
        OnSendTextToSocket(*this, kEndOfData);
    ReadReply();
    if (!Check("250"))
        return -4;
    SendCommand(std::string(kRset) + kCrLf);
    ReadReply();
    if (!Check("250"))
        return -5;
    if (OnSendProgress)
        OnSendProgress(*this, 100);
    return 1;
}

int TOrnSMTP::SendData(TOrnMsg& msg)
{
    // Progress counts lines, or bytes when attachments are streamed (one
    // attachment is then a few lines of the message but most of its bytes).
    const std::vector<std::string>& lines = msg.RawMail;
    const auto& parts = msg.StreamedParts;
    const bool byBytes = !parts.empty();
    std::uint64_t total = 0;
    if (byBytes) {
        for (const std::string& l : lines)
            total += l.size() + 2;
        for (const auto& part : parts)
            total += part.EncodedSize;
    } else {
        total = lines.size();
    }
    std::uint64_t done = 0;
    unsigned threshold = SendProgressStep;
    // Counts what went out, reports the percent; false when the user
    // cancelled.
    auto advance = [&](std::uint64_t moved) {
        done += moved;
        Progress = RoundedPercent(std::min(done, total), total);
        if (Progress >= threshold) {
            if (OnSendProgress)
                OnSendProgress(*this, Progress);
            threshold += SendProgressStep;
        }
        return !Canceled;
    };
    std::size_t nextPart = 0;
    out_.clear();
    Transfer transfer(*this);
    try {
        for (std::size_t i = 0; i <= lines.size(); ++i) {
            for (; nextPart < parts.size() && parts[nextPart].BeforeLine == i; ++nextPart) {
                TAttachedFile& item = msg.AttachedFiles[parts[nextPart].Item];
                try {
                    TBase64LineReader reader(item);
                    if (Base64LinesSize(reader.SourceSize()) != parts[nextPart].EncodedSize)
                        throw std::system_error(EIO, std::generic_category(),
                                                "File \"" + item.FilePath + "\" changed its size before it was sent");
                    for (;;) {
                        const std::size_t before = out_.size();
                        if (!reader.AppendNext(out_))
                            break;
                        const std::size_t added = out_.size() - before;
                        FlushData();
                        if (!advance(added)) {
                            out_.clear();
                            return 0;
                        }
                    }
                } catch (const std::system_error& e) {
                    // The file went away, cannot be read or changed its
                    // size: the data never ends, so the server keeps
                    // nothing of it.
                    out_.clear();
                    LastReplyCode.clear();
                    LastReplyText = e.what();
                    Failed = true;
                    return -7;
                }
            }
            if (i == lines.size())
                break;
            out_ += lines[i];
            out_ += kCrLf;
            if (out_.size() >= kDataBlock)
                FlushData();
            if (!advance(byBytes ? lines[i].size() + 2 : 1)) {
                out_.clear();
                return 0;
            }
        }
        out_ += kEndOfData;
        FlushData();
    } catch (const SocketError&) {
        out_.clear();
        Failed = true;
        return -6;
    }
    return 1;
}

void TOrnSMTP::Quit()
{
    if (!Connected)
        return;
    struct CloseAtEnd {
        TOrnSMTP& c;
        ~CloseAtEnd()
        {
            c.CloseSocket();
            c.Connected = false;
        }
    } closeAtEnd{*this};
    if (Canceled)
        return;
    Bound bound(*this);
    SendCommand(std::string(kQuit) + kCrLf);
    ReadReply();
    if (!Check("221"))
        RaiseError(-1);
}
