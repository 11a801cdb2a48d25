#include "OrnPOP3.h"

#include "OrnMIME.h"
#include "OrnMsg.h"

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstring>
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

// Splits arriving text into lines (CR LF, lone CR, lone LF end a line; a
// CR at the end of one piece and an LF at the start of the next are one
// break) and counts the bytes fed. The status line is dropped and the
// dot-stuffing undone as lines complete, so the lines are touched once.
class LineSpool {
public:
    void Feed(std::string_view data)
    {
        bytes_ += data.size();
        const char* p = data.data();
        std::size_t i = 0, n = data.size();
        if (pendingCr_ && n > 0) {
            pendingCr_ = false;
            if (p[0] == '\n')
                i = 1;
        }
        while (i < n) {
            // Lines normally end in CR LF: look for the LF, then for a CR
            // before it (which may be a lone CR ending an earlier line).
            const void* lf = std::memchr(p + i, '\n', n - i);
            std::size_t end = lf ? std::size_t(static_cast<const char*>(lf) - p) : n;
            const void* cr = std::memchr(p + i, '\r', end - i);
            std::size_t j = cr ? std::size_t(static_cast<const char*>(cr) - p) : end;
            if (j == n) {
                partial_.append(p + i, n - i);
                return;
            }
            Complete(std::string_view(p + i, j - i));
            if (p[j] == '\r') {
                if (j + 1 == n)
                    pendingCr_ = true;
                else if (p[j + 1] == '\n')
                    ++j;
            }
            i = j + 1;
        }
    }

    // The lines without the status line; the caller drops the terminator.
    std::vector<std::string> Finish()
    {
        if (!partial_.empty())
            Complete({});
        return std::move(lines_);
    }

    std::size_t Bytes() const { return bytes_; }

private:
    void Complete(std::string_view rest)
    {
        std::string line;
        if (partial_.empty()) {
            line.assign(rest);
        } else {
            partial_.append(rest);
            line.swap(partial_);
        }
        if (!statusSeen_) {
            statusSeen_ = true;
            return;
        }
        if (line.size() > 1 && line[0] == '.')
            line.erase(0, 1);
        lines_.push_back(std::move(line));
    }

    std::vector<std::string> lines_;
    std::string partial_;
    std::size_t bytes_ = 0;
    bool pendingCr_ = false;
    bool statusSeen_ = false;
};

}  // namespace

TOrnPOP::TOrnPOP(std::unique_ptr<Socket> socket) : MailConnection(std::move(socket))
{
    Port = "110";
}

TOrnPOP::~TOrnPOP() = default;

int TOrnPOP::GetNumberWord(const std::string& text, int index, int def)
{
    std::string t = ReplaceCrLfByBlank(TrimReply(text));
    for (int i = 1; i < index; ++i) {
        std::size_t blank = t.find(' ');
        if (blank == std::string::npos)
            return def;
        t = TrimReply(t.substr(blank));
    }
    std::size_t blank = t.find(' ');
    if (blank != std::string::npos)
        t = TrimReply(t.substr(0, blank));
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
    LastReplyStatus = TrimReply(reply.substr(0, 4));
    std::size_t crlf = reply.find(kCrLf);
    LastReplyText = crlf != std::string::npos && crlf > 4 ? TrimReply(reply.substr(4, crlf - 4)) : std::string();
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

    // The spool is memory, kept as the lines themselves (the message is
    // held once, not twice); the terminator search still looks only at the
    // new chunk plus the last four bytes before it, and Progress counts the
    // bytes as a spool file would hold them.
    LineSpool spool;
    int expected = 0;
    try {
        SendCommand(kList + std::to_string(MsgIndex) + kCrLf);
        ReadReply();
        expected = GetNumberWord(LastReplyText, 2, 100);

        SendCommand(command + kCrLf);
        std::string buffer = ReadReply();
        if (Failed) {
            RaiseError(kRetrieveError);
            return false;
        }
        unsigned threshold = RetrieveProgressStep;
        std::size_t tailSize = 0;
        std::size_t end;
        while ((end = buffer.find(kTerminator)) == std::string::npos) {
            spool.Feed(std::string_view(buffer).substr(tailSize));
            Pump();
            if (Canceled)
                return false;
            std::string tail = buffer.size() > 4 ? buffer.substr(buffer.size() - 4) : buffer;
            std::string chunk = ReadReply();
            // A handler run by the pump may have ended the session (the
            // program shutting down); without this the loop would read
            // empty replies for ever.
            if (!Connected)
                return false;
            tailSize = tail.size();
            buffer = tail + chunk;
            if (spool.Bytes() + chunk.size() > MaxMessageSize) {
                LastReplyText = "Message larger than the size limit.";
                RaiseError(EMSGSIZE);
                return false;
            }
            // An announced size of 0 (or less) gives no measure to report
            // against; only the final 100 is reported then.
            if (expected > 0) {
                Progress = RoundedPercent(spool.Bytes() + chunk.size(), std::uint64_t(expected));
                if (Progress >= threshold) {
                    if (OnRetrieveProgress)
                        OnRetrieveProgress(*this, Progress);
                    threshold += RetrieveProgressStep;
                }
            }
        }
        // Whatever follows the terminator is not part of the message.
        spool.Feed(std::string_view(buffer).substr(tailSize, end + 5 - tailSize));
    } catch (const ReplyLost&) {
        return false;
    }
    if (Progress < 100 && OnRetrieveProgress)
        OnRetrieveProgress(*this, 100);

    std::vector<std::string> lines = spool.Finish();
    if (!lines.empty())
        lines.pop_back();  // the "." terminator
    Msg.SetRawMail(std::move(lines));
    Msg.Size = expected;
    if (GetUIDLsOnRetrieve)
        Msg.UIDL = GetUIDL(MsgIndex);
    if (OnAfterRetrieve)
        OnAfterRetrieve(*this);
    return true;
}
