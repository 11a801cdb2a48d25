#include "OrnPOP3.h"

#include <cerrno>
#include <charconv>

namespace {

constexpr int kDefaultPort = 110;

// Command texts.
const char* const kUser = "USER ";
const char* const kPass = "PASS ";
const char* const kStat = "STAT";
const char* const kLast = "LAST";
const char* const kDele = "DELE ";
const char* const kUidl = "UIDL ";
const char* const kQuit = "QUIT";
const char* const kCrLf = "\r\n";
// What OnSendTextToSocket shows instead of the password.
const char* const kPassShown = "PASS ********\r\n";

std::string ReplaceCrLfByBlank(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool ParseInt(const std::string& s, int& value)
{
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+')
        ++b;
    auto [p, ec] = std::from_chars(b, e, value);
    return b != e && ec == std::errc() && p == e;
}

}  // namespace

TOrnPOP::TOrnPOP(std::unique_ptr<Socket> socket) : MailConnection(std::move(socket))
{
    Port = "110";
}

TOrnPOP::~TOrnPOP() = default;

int TOrnPOP::GetNumberWord(const std::string& text, int index, int def)
{
    std::string t = ReplaceCrLfByBlank(TrimText(text));
    for (int i = 1; i < index; ++i) {
        std::size_t blank = t.find(' ');
        if (blank == std::string::npos)
            return def;
        t = TrimText(t.substr(blank));
    }
    std::size_t blank = t.find(' ');
    if (blank != std::string::npos)
        t = TrimText(t.substr(0, blank));
    std::string word;
    for (char c : t)
        if (c != '(' && c != ')' && c != '{' && c != '}')
            word += c;
    int value = 0;
    return ParseInt(word, value) ? value : def;
}

std::string TOrnPOP::ReadReply()
{
    Pump();
    std::string reply;
    ReceiveStatus status = ReceiveChunk(reply);
    if (status == ReceiveStatus::TimedOut || status == ReceiveStatus::Ended) {
        // Without a bound here a silent or vanished server would hold the
        // caller (and the retrieve loop would spin on empty reads).
        bool timedOut = status == ReceiveStatus::TimedOut;
        LastReplyStatus.clear();
        LastReplyText = timedOut ? "No answer from the server." : "Connection closed by the server.";
        RaiseError(timedOut ? ETIMEDOUT : ECONNRESET);
        throw ReplyLost{};
    }
    LastReplyStatus = TrimText(reply.substr(0, 4));
    std::size_t crlf = reply.find(kCrLf);
    LastReplyText = crlf != std::string::npos && crlf > 4 ? TrimText(reply.substr(4, crlf - 4)) : std::string();
    Failed = LastReplyStatus == "-ERR";
    if (OnReceiveTextFromSocket)
        OnReceiveTextFromSocket(*this, reply);
    return reply;
}

void TOrnPOP::RaiseError(int code)
{
    Failed = true;
    CloseSocket();
    Connected = false;
    if (OnError)
        OnError(*this, code, LastReplyText);
}

void TOrnPOP::Disconnected()
{
    if (OnDisconnect)
        OnDisconnect(*this);
}

void TOrnPOP::SocketFailed(int code)
{
    RaiseError(code);
}

void TOrnPOP::Connect()
{
    MailCount = 0;
    Failed = false;
    if (!OpenSocket(kDefaultPort)) {
        Failed = true;
        return;
    }
    if (Connected) {
        try {
            ReadReply();
        } catch (const ReplyLost&) {
            return;
        }
        LoggedIn = false;
        Canceled = false;
    }
}

bool TOrnPOP::Login()
{
    if (!Connected)
        throw MailUsageError("Invalid Op. Not connected.");
    try {
        SendCommand(kUser + UserId + kCrLf);
        ReadReply();
        if (!Failed) {
            // The password never reaches the event (hosts may log it).
            const std::string shown = kPassShown;
            SendCommand(kPass + UserPasswd + kCrLf, &shown);
            ReadReply();
            if (!Failed) {
                LoggedIn = true;
                return true;
            }
        }
        RaiseError(kLoginError);
    } catch (const ReplyLost&) {
    }
    return false;
}

void TOrnPOP::Stat()
{
    try {
        SendCommand(std::string(kStat) + kCrLf);
        ReadReply();
        if (Failed) {
            RaiseError(kStatError);
            return;
        }
        MailCount = std::uint16_t(GetNumberWord(LastReplyText, 1, 0));
        NewMailCount = 0;
        LastSupported = true;
        SendCommand(std::string(kLast) + kCrLf);
        ReadReply();
        if (Failed) {
            LastSupported = false;
            return;
        }
        NewMailCount = std::int16_t(MailCount - GetNumberWord(LastReplyText, 1, 0));
    } catch (const ReplyLost&) {
    }
}

void TOrnPOP::Delete(std::uint16_t MsgIndex)
{
    if (!Connected)
        throw MailUsageError("Not connected.");
    Pump();
    if (Canceled)
        return;
    try {
        SendCommand(kDele + std::to_string(MsgIndex) + kCrLf);
        ReadReply();
    } catch (const ReplyLost&) {
        return;
    }
    if (Failed) {
        RaiseError(kDeleteError);
        return;
    }
    --MailCount;
    if (OnDelete)
        OnDelete(*this, MsgIndex);
}

std::string TOrnPOP::GetUIDL(std::uint16_t MsgIndex)
{
    try {
        SendCommand(kUidl + std::to_string(MsgIndex) + kCrLf);
        ReadReply();
    } catch (const ReplyLost&) {
        return {};
    }
    if (Failed) {
        RaiseError(kStatError);
        return {};
    }
    std::size_t blank = LastReplyText.find(' ');
    return blank == std::string::npos ? LastReplyText : LastReplyText.substr(blank + 1);
}

void TOrnPOP::Quit()
{
    if (!Connected)
        return;
    SendCommand(std::string(kQuit) + kCrLf);
    CloseSocket();
    Connected = false;
    Pump();
}
