#include "mail/OrnPOP3.h"

#include "mail/LineSplitter.h"
#include "mail/OrnMsg.h"
#include "text/AsciiText.h"

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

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
const char* const kList = "LIST ";
const char* const kTop = "TOP ";
const char* const kRetr = "RETR ";
const char* const kTerminator = "\r\n.\r\n";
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

// The fetched text as the server sent it, in one buffer. The lines handed to
// the message are views into it, so a large message costs one allocation
// instead of one per line and is held once.
class MessageSpool {
public:
    // Room for the announced size plus the status line, the terminator and
    // some dot-stuffing; the pages are only touched as the text arrives.
    void Reserve(int expected, std::size_t limit)
    {
        if (expected > 0)
            text_.reserve(std::min(std::size_t(expected) + std::size_t(expected) / 32 + 4096, limit));
    }

    void Append(std::string_view chunk) { text_.append(chunk); }
    std::size_t Bytes() const { return text_.size(); }
    std::size_t Find(std::string_view what, std::size_t from) const { return std::string_view(text_).find(what, from); }
    void Truncate(std::size_t size) { text_.resize(size); }

    // Splits the spool once into `lines` and returns the message's own lines
    // among them: without the status line and the "." terminator line,
    // dot-stuffing undone. Views into this spool.
    TLineSpan MessageLines(std::vector<std::string_view>& lines) const
    {
        lines = SplitLineViews(text_);
        TLineSpan message(lines);
        if (!message.empty())
            message = message.subspan(1);                        // the status line
        if (!message.empty())
            message = message.first(message.size() - 1);         // the "." terminator
        for (std::size_t i = 1; i <= message.size(); ++i)
            if (lines[i].size() > 1 && lines[i][0] == '.')
                lines[i].remove_prefix(1);
        return message;
    }

private:
    std::string text_;
};

}  // namespace

TOrnPOP::TOrnPOP(std::unique_ptr<Socket> socket) : MailConnection(std::move(socket))
{
    Port = "110";
}

TOrnPOP::~TOrnPOP() = default;

int TOrnPOP::GetNumberWord(const std::string& text, int index, int def)
{
    std::string t = ReplaceCrLfByBlank(ascii::Trim(text));
    for (int i = 1; i < index; ++i) {
        std::size_t blank = t.find(' ');
        if (blank == std::string::npos)
            return def;
        t = ascii::Trim(t.substr(blank));
    }
    std::size_t blank = t.find(' ');
    if (blank != std::string::npos)
        t = ascii::Trim(t.substr(0, blank));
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
    LastReplyStatus = ascii::Trim(reply.substr(0, 4));
    std::size_t crlf = reply.find(kCrLf);
    LastReplyText = crlf != std::string::npos && crlf > 4 ? ascii::Trim(reply.substr(4, crlf - 4)) : std::string();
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

bool TOrnPOP::Retrieve(std::uint16_t MsgIndex, TOrnMsg& Msg)
{
    return DoRetrieve(MsgIndex, kRetr + std::to_string(MsgIndex), Msg);
}

bool TOrnPOP::RetrieveTop(std::uint16_t MsgIndex, std::uint16_t LineCount, TOrnMsg& Msg)
{
    return DoRetrieve(MsgIndex, kTop + std::to_string(MsgIndex) + " " + std::to_string(LineCount), Msg);
}

bool TOrnPOP::DoRetrieve(std::uint16_t MsgIndex, const std::string& command, TOrnMsg& Msg)
{
    if (!Connected)
        throw MailUsageError("Not connected.");
    Msg.Text.clear();
    Msg.AttachedFiles.Clear();
    Msg.Date.clear();
    Msg.FromName.clear();
    Msg.From.clear();
    if (OnBeforeRetrieve)
        OnBeforeRetrieve(*this, MsgIndex);

    // The spool is memory rather than a file; the terminator search still
    // looks only at the new chunk plus the four bytes before it, and Progress
    // counts the bytes as a spool file would hold them.
    MessageSpool spool;
    int expected = 0;
    try {
        SendCommand(kList + std::to_string(MsgIndex) + kCrLf);
        ReadReply();
        expected = GetNumberWord(LastReplyText, 2, 100);
        spool.Reserve(expected, MaxMessageSize);

        SendCommand(command + kCrLf);
        spool.Append(ReadReply());
        if (Failed) {
            RaiseError(kRetrieveError);
            return false;
        }
        unsigned threshold = RetrieveProgressStep;
        std::size_t searchFrom = 0;
        std::size_t end;
        while ((end = spool.Find(kTerminator, searchFrom)) == std::string::npos) {
            Pump();
            if (Canceled)
                return false;
            // A terminator that straddles two receives starts at most four
            // bytes before the new chunk.
            searchFrom = spool.Bytes() > 4 ? spool.Bytes() - 4 : 0;
            std::string chunk = ReadReply();
            // A handler run by the pump may have ended the session (the
            // program shutting down); without this the loop would read
            // empty replies for ever.
            if (!Connected)
                return false;
            if (spool.Bytes() + chunk.size() > MaxMessageSize) {
                LastReplyText = "Message larger than the size limit.";
                RaiseError(EMSGSIZE);
                return false;
            }
            spool.Append(chunk);
            // An announced size of 0 (or less) gives no measure to report
            // against; only the final 100 is reported then.
            if (expected > 0) {
                Progress = RoundedPercent(spool.Bytes(), std::uint64_t(expected));
                if (Progress >= threshold) {
                    if (OnRetrieveProgress)
                        OnRetrieveProgress(*this, Progress);
                    threshold += RetrieveProgressStep;
                }
            }
        }
        // Whatever follows the terminator is not part of the message.
        spool.Truncate(end + 5);
    } catch (const ReplyLost&) {
        return false;
    }
    if (Progress < 100 && OnRetrieveProgress)
        OnRetrieveProgress(*this, 100);

    std::vector<std::string_view> lines;
    Msg.SetRawMail(spool.MessageLines(lines));
    Msg.Size = expected;
    if (GetUIDLsOnRetrieve)
        Msg.UIDL = GetUIDL(MsgIndex);
    if (OnAfterRetrieve)
        OnAfterRetrieve(*this);
    return true;
}
