#include "mail/OrnSMTP.h"

#include "mail/MailAddress.h"
#include "mail/MailDate.h"
#include "mail/OrnMsg.h"
#include "text/AsciiText.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>

namespace {

constexpr int kDefaultPort = 25;
// Message lines are written in blocks of about this size rather than one
// send per line.
constexpr std::size_t kDataBlock = 64 * 1024;

// Command texts.
const char* const kHelo = "HELO ";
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
    if (LastReplyCode.empty() || ec != std::errc() || p != e)
        code = lostCode_ ? lostCode_ : reason;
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
    std::size_t lines = 0;
    std::string line, code;
    for (;;) {
        Pump();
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

void TOrnSMTP::Connect()
{
    Failed = false;
    out_.clear();
    lostCode_ = 0;
    if (!OpenSocket(kDefaultPort)) {
        Failed = true;
        return;
    }
    // The open is blocking: connected or failed by now.
    Pump();
    ReadReply();
    if (!Check("220")) {
        RaiseError(-1);
        return;
    }
    SendCommand(kHelo + HeloArgument() + kCrLf);
    ReadReply();
    if (!Check("250"))
        RaiseError(-1);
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
    std::vector<std::string> lists[3] = {SplitAddressList(Msg.SendTo), SplitAddressList(Msg.CC),
                                         SplitAddressList(Msg.BCC)};
    // An address must not carry a second command onto the wire.
    bool bad = HasLineBreak(sender);
    for (const auto& list : lists)
        for (const std::string& a : list)
            bad = bad || HasLineBreak(a);
    if (bad)
        throw MailUsageError("Line break inside an address.");

    Msg.Date = FormatMailDate(std::chrono::system_clock::now());
    if (Msg.RawMail.empty())
        Msg.FillRawMail();
    if (Canceled)
        return false;
    if (OnBeforeSend)
        OnBeforeSend(*this);
    for (const auto& list : lists) {
        int result = SendTransaction(sender, list, Msg.RawMail);
        if (result <= 0)
            RaiseError(result);
    }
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

int TOrnSMTP::SendTransaction(const std::string& sender, const std::vector<std::string>& recipients,
                              const std::vector<std::string>& lines)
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
        if (!Check("250"))
            return -2;
    }
    SendCommand(std::string(kData) + kCrLf);
    ReadReply();
    if (!Check("354"))
        return -3;

    unsigned threshold = SendProgressStep;
    std::size_t n = lines.size();
    out_.clear();
    StartTransfer();
    try {
        for (std::size_t i = 0; i < n; ++i) {
            out_ += lines[i];
            out_ += kCrLf;
            if (out_.size() >= kDataBlock)
                FlushData();
            Progress = RoundedPercent(i + 1, n);
            if (Progress >= threshold) {
                if (OnSendProgress)
                    OnSendProgress(*this, Progress);
                threshold += SendProgressStep;
            }
            Pump();
            if (Canceled) {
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
    SendCommand(std::string(kQuit) + kCrLf);
    ReadReply();
    if (!Check("221"))
        RaiseError(-1);
}
