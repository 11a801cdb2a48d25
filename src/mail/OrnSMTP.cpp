#include "mail/OrnSMTP.h"

#include "mail/MailAddress.h"
#include "mail/MailDate.h"
#include "mail/OrnMsg.h"
#include "text/AsciiText.h"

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
    pending_.clear();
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
    // server or an oversized reply end the read as a failed reply.
    lostCode_ = 0;
    std::size_t lines = 0;
    std::string kept;
    for (;;) {
        std::size_t crlf = pending_.find(kCrLf);
        if (crlf == std::string::npos) {
            if (pending_.size() > kMaxReplyLine) {
                LoseConnection(EMSGSIZE, "Reply line too long.");
                break;
            }
            Pump();
            std::string chunk;
            ReceiveStatus status = ReceiveChunk(chunk);
            if (status == ReceiveStatus::NotConnected) {
                LoseConnection(ENOTCONN, "Not connected.");
                break;
            }
            if (status == ReceiveStatus::TimedOut) {
                LoseConnection(ETIMEDOUT, "No answer from the server.");
                break;
            }
            if (status == ReceiveStatus::Ended) {
                LoseConnection(ECONNRESET, "Connection closed by the server.");
                break;
            }
            pending_ += chunk;
            Pump();
            continue;
        }
        kept = pending_.substr(0, crlf + 2);
        pending_.erase(0, crlf + 2);
        LastReplyCode = ascii::Trim(kept.substr(0, 3));
        LastReplyText = ascii::Trim(kept.size() > 3 ? kept.substr(3, 64) : std::string());
        // "250 text" is final, and so is a bare "250" (RFC 5321 allows a
        // reply without text); "250-text" and anything shorter continue.
        if ((crlf >= 4 && kept[3] == ' ') || crlf == 3)
            break;
        if (++lines > kMaxReplyLines) {
            LoseConnection(EMSGSIZE, "Reply too long.");
            break;
        }
    }
    if (lostCode_)
        kept.clear();
    if (OnReceiveTextFromSocket)
        OnReceiveTextFromSocket(*this, kept);
    return kept;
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
    pending_.clear();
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
