#include "mail/OrnPOP3.h"

#include "mail/HeaderFields.h"
#include "mail/HugePages.h"
#include "mail/LineSplitter.h"
#include "mail/OrnMsg.h"
#include "text/AsciiText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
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
const char* const kUidlAll = "UIDL";
const char* const kQuit = "QUIT";
const char* const kList = "LIST ";
const char* const kTop = "TOP ";
const char* const kRetr = "RETR ";
const char* const kStls = "STLS";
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

// A count from the server: from_chars alone would take a leading '-'.
std::optional<std::uint32_t> ParseCount(const std::string& s)
{
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::uint32_t value = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || p != s.data() + s.size())
        return std::nullopt;
    return value;
}

// The index-th blank-separated word of a reply, brackets and braces
// dropped; empty when the reply has fewer words.
std::optional<std::string> NumberWord(const std::string& text, int index)
{
    std::string t = ReplaceCrLfByBlank(ascii::Trim(text));
    for (int i = 1; i < index; ++i) {
        std::size_t blank = t.find(' ');
        if (blank == std::string::npos)
            return std::nullopt;
        t = ascii::Trim(t.substr(blank));
    }
    std::size_t blank = t.find(' ');
    if (blank != std::string::npos)
        t = ascii::Trim(t.substr(0, blank));
    std::string word;
    for (char c : t)
        if (c != '(' && c != ')' && c != '{' && c != '}')
            word += c;
    return word;
}

// A status line's indicator: the word before the first blank.
bool HasStatus(const std::string& line, std::string_view status)
{
    return line.compare(0, status.size(), status) == 0 &&
           (line.size() == status.size() + 2 || line[status.size()] == ' ' || line[status.size()] == '\t');
}

// The fetched text as the server sent it, in one buffer. The lines handed to
// the message are views into it, so a large message costs one allocation
// instead of one per line and is held once.
class MessageSpool {
public:
    // Room for the announced size plus the status line, the terminator and
    // some dot-stuffing; the pages are only touched as the text arrives.
    void Reserve(std::uint32_t expected, std::size_t limit)
    {
        if (expected == 0)
            return;
        text_.reserve(std::min(std::size_t(expected) + std::size_t(expected) / 32 + 4096, limit));
        AdviseHugePages(text_.data(), text_.capacity());
    }

    void Append(std::string_view chunk) { text_.append(chunk); }
    // Memory for the next receives, backed ahead of them a huge page at a
    // time: at most that much more than has arrived, whatever size the
    // server announced, and no page fault per 4 KiB.
    void PrepareFor(std::size_t incoming)
    {
        const std::size_t want = std::min(text_.size() + incoming, text_.capacity());
        if (want <= populated_)
            return;
        const std::size_t to = std::min(std::max(want, populated_ + kHugePageBytes), text_.capacity());
        PopulateForWriting(text_.data() + populated_, to - populated_);
        populated_ = to;
    }
    // Receives append here directly.
    std::string& Text() { return text_; }
    std::size_t Bytes() const { return text_.size(); }
    std::size_t Find(std::string_view what, std::size_t from) const { return std::string_view(text_).find(what, from); }
    // Cuts the spool to `size` bytes; returns what it held beyond.
    std::string Truncate(std::size_t size)
    {
        std::string rest = text_.substr(size);
        text_.resize(size);
        return rest;
    }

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
    std::size_t populated_ = 0;
};

}  // namespace

TOrnPOP::TOrnPOP(std::unique_ptr<Socket> socket) : MailConnection(std::move(socket))
{
    Port = "110";
}

TOrnPOP::~TOrnPOP() = default;

int TOrnPOP::GetNumberWord(const std::string& text, int index, int def)
{
    std::optional<std::string> word = NumberWord(text, index);
    int value = 0;
    return word && ParseInt(*word, value) ? value : def;
}

std::optional<std::uint32_t> TOrnPOP::GetCountWord(const std::string& text, int index)
{
    std::optional<std::string> word = NumberWord(text, index);
    return word ? ParseCount(*word) : std::nullopt;
}

bool TOrnPOP::ReadListLine(std::string& line)
{
    if (!ReadLine(line, kMaxReplyLine)) {
        Lost(LastLoss());
        throw ReplyLost{};
    }
    line.resize(line.size() - 2);   // CR LF
    return line != ".";
}

std::string TOrnPOP::ReadReply()
{
    std::string line;
    // Without a bound here a silent or vanished server would hold the
    // caller, and a long line would fill memory.
    if (!ReadLine(line, kMaxReplyLine)) {
        LastReplyStatus.clear();
        Lost(LastLoss());
        throw ReplyLost{};
    }
    LastReplyStatus = ascii::Trim(line.substr(0, 4));
    LastReplyText = line.size() > 6 ? ascii::Trim(line.substr(4, line.size() - 6)) : std::string();
    if (OnReceiveTextFromSocket)
        OnReceiveTextFromSocket(*this, line);
    Failed = HasStatus(line, "-ERR");
    if (!Failed && !HasStatus(line, "+OK")) {
        // Anything else taken as success would turn a garbled or hostile
        // reply into a count or a message.
        ProtocolError("Unexpected reply from the server.");
        throw ReplyLost{};
    }
    return line;
}

bool TOrnPOP::Lost(const Loss& loss)
{
    LastReplyText = loss.text;
    RaiseError(loss.code);
    return false;
}

void TOrnPOP::ProtocolError(const char* text)
{
    LastReplyText = text;
    RaiseError(EPROTO);
}

void TOrnPOP::RaiseError(int code)
{
    // The POP3 codes lie above every system error number.
    NoteFailure(code, code > 0 && code < kLoginError ? code : 0);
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

bool TOrnPOP::UpgradeToTls()
{
    std::string why;
    if (StartTls(why))
        return true;
    LastReplyStatus.clear();
    LastReplyText = "TLS failed: " + why;
    RaiseError(ECONNREFUSED);
    return false;
}

void TOrnPOP::Connect()
{
    Bound bound(*this);
    mailCount_ = 0;
    Failed = false;
    if (!OpenSocket(kDefaultPort)) {
        Failed = true;
        return;
    }
    if (!Connected)
        return;
    try {
        if (Security == TSecurity::Tls && !UpgradeToTls())
            return;
        ReadReply();
        if (Security == TSecurity::StartTls) {
            // A refused greeting leaves nothing to upgrade; the login that
            // would follow must not go out in clear either.
            if (Failed) {
                RaiseError(kLoginError);
                return;
            }
            SendCommand(std::string(kStls) + kCrLf);
            ReadReply();
            if (Failed) {
                LastReplyText = "STLS refused: " + LastReplyText;
                NoteTlsFailure();
                RaiseError(kLoginError);
                return;
            }
            // Bytes after "+OK" came in plain text; read after the upgrade
            // they would pass for protected replies.
            std::string early;
            if (TakeBuffered(early)) {
                ProtocolError("Plain text after the STLS reply.");
                return;
            }
            if (!UpgradeToTls())
                return;
        }
    } catch (const ReplyLost&) {
        return;
    }
    Canceled = false;
}

bool TOrnPOP::Login()
{
    if (!Connected)
        throw MailUsageError("Invalid Op. Not connected.");
    Bound bound(*this);
    if (Security != TSecurity::None && !TlsActive()) {
        // Connect did not finish the upgrade: the name and password stay home.
        LastReplyStatus.clear();
        LastReplyText = "TLS was asked for but is not in place.";
        NoteTlsFailure();
        RaiseError(kLoginError);
        return false;
    }
    try {
        SendCommand(kUser + UserId + kCrLf);
        ReadReply();
        if (!Failed) {
            // The password never reaches the event (hosts may log it).
            const std::string shown = kPassShown;
            SendCommand(kPass + UserPasswd + kCrLf, &shown);
            ReadReply();
            if (!Failed)
                return true;
        }
        RaiseError(kLoginError);
    } catch (const ReplyLost&) {
    }
    return false;
}

std::optional<TOrnPOP::TStat> TOrnPOP::Stat()
{
    mailCount_ = 0;
    if (!Connected) {
        // Nothing to ask: no count, but no event either (this is misuse,
        // not a server failing).
        Failed = true;
        return std::nullopt;
    }
    Bound bound(*this);
    try {
        SendCommand(std::string(kStat) + kCrLf);
        ReadReply();
        if (Failed) {
            RaiseError(kStatError);
            return std::nullopt;
        }
        std::optional<std::uint32_t> count = GetCountWord(LastReplyText, 1);
        if (!count) {
            ProtocolError("Invalid message count.");
            return std::nullopt;
        }
        mailCount_ = *count;
        TStat stat{*count, std::nullopt};
        SendCommand(std::string(kLast) + kCrLf);
        ReadReply();
        if (Failed) {
            // LAST is optional; its refusal says nothing about the count.
            Failed = false;
            return stat;
        }
        std::optional<std::uint32_t> seen = GetCountWord(LastReplyText, 1);
        if (!seen) {
            ProtocolError("Invalid message number.");
            return std::nullopt;
        }
        stat.NewCount = std::int64_t(*count) - std::int64_t(*seen);
        return stat;
    } catch (const ReplyLost&) {
        return std::nullopt;
    }
}

void TOrnPOP::Delete(std::uint32_t MsgIndex)
{
    if (!Connected)
        throw MailUsageError("Not connected.");
    if (Canceled)
        return;
    Bound bound(*this);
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
    if (mailCount_ > 0)
        --mailCount_;
    if (OnDelete)
        OnDelete(*this, MsgIndex);
}

std::string TOrnPOP::GetUIDL(std::uint32_t MsgIndex)
{
    if (!Connected) {
        Failed = true;
        return {};
    }
    Bound bound(*this);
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

std::optional<std::vector<std::string>> TOrnPOP::UidlList()
{
    if (!Connected) {
        Failed = true;
        return std::nullopt;
    }
    Bound bound(*this);
    std::vector<std::string> ids;
    try {
        SendCommand(std::string(kUidlAll) + kCrLf);
        ReadReply();
        if (Failed) {
            // Not offered: the caller counts instead, in the same session.
            Failed = false;
            return std::nullopt;
        }
        for (std::string line; ReadListLine(line);) {
            // The ids go into a file of ours one per line: anything but
            // printable ASCII in one would not come back as it went.
            const std::size_t blank = line.find(' ');
            const std::string id = blank == std::string::npos ? std::string() : ascii::Trim(line.substr(blank + 1));
            const std::optional<std::uint32_t> number = ParseCount(line.substr(0, blank));
            const bool printable = std::all_of(id.begin(), id.end(), [](char c) { return c > ' ' && c < 0x7f; });
            if (ids.size() >= kMaxUidls || !number || *number != ids.size() + 1 || id.empty() ||
                id.size() > kMaxUidlLength || !printable) {
                ProtocolError("Invalid UIDL listing.");
                return std::nullopt;
            }
            ids.push_back(id);
        }
    } catch (const ReplyLost&) {
        return std::nullopt;
    }
    return ids;
}

std::optional<TOrnPOP::TMessageMark> TOrnPOP::MarkOf(std::uint32_t MsgIndex)
{
    if (!Connected) {
        Failed = true;
        return std::nullopt;
    }
    const std::string number = std::to_string(MsgIndex);
    TMessageMark mark;
    try {
        // UIDL is optional (RFC 1939): a refusal is no failure here, unlike
        // GetUIDL's, and the session goes on with the size and Message-ID.
        SendCommand(kUidl + number + kCrLf);
        ReadReply();
        if (!Failed) {
            if (std::optional<std::string> id = NumberWord(LastReplyText, 2); id && !id->empty()) {
                mark.Uidl = *id;
                return mark;
            }
        }
        SendCommand(kList + number + kCrLf);
        ReadReply();
        if (Failed)
            return std::nullopt;
        std::optional<std::uint32_t> size = GetCountWord(LastReplyText, 2);
        if (!size) {
            ProtocolError("Invalid message size.");
            return std::nullopt;
        }
        mark.Size = *size;
        SendCommand(kTop + number + " 0" + kCrLf);
        ReadReply();
        if (Failed)
            return std::nullopt;
        std::vector<std::string> header;
        std::size_t bytes = 0;
        for (std::string line; ReadListLine(line);) {
            bytes += line.size();
            if (bytes > TOrnMsg::MaxHeaderBytes || header.size() >= TOrnMsg::MaxHeaderLines) {
                ProtocolError("Header block too large.");
                return std::nullopt;
            }
            header.push_back(line.size() > 1 && line[0] == '.' ? line.substr(1) : line);
        }
        if (std::string line; FindHeader("MESSAGE-ID:", header, line))
            mark.MessageId = ascii::Trim(HeaderValue("MESSAGE-ID:", line));
    } catch (const ReplyLost&) {
        return std::nullopt;
    }
    return mark;
}

void TOrnPOP::Quit()
{
    if (!Connected)
        return;
    SendCommand(std::string(kQuit) + kCrLf);
    CloseSocket();
    Connected = false;
}

bool TOrnPOP::Retrieve(std::uint32_t MsgIndex, TOrnMsg& Msg)
{
    return DoRetrieve(MsgIndex, kRetr + std::to_string(MsgIndex), Msg);
}

bool TOrnPOP::RetrieveTop(std::uint32_t MsgIndex, std::uint32_t LineCount, TOrnMsg& Msg)
{
    return DoRetrieve(MsgIndex, kTop + std::to_string(MsgIndex) + " " + std::to_string(LineCount), Msg);
}

bool TOrnPOP::DoRetrieve(std::uint32_t MsgIndex, const std::string& command, TOrnMsg& Msg)
{
    if (!Connected)
        throw MailUsageError("Not connected.");
    Msg.Text.clear();
    Msg.TextCharSets.clear();
    Msg.AttachedFiles.Clear();
    Msg.Date.clear();
    Msg.FromName.clear();
    Msg.From.clear();
    if (OnBeforeRetrieve)
        OnBeforeRetrieve(*this, MsgIndex);
    Bound bound(*this);

    // The spool is memory rather than a file; the terminator search still
    // looks only at the new data plus the four bytes before it, and Progress
    // counts the bytes as a spool file would hold them.
    MessageSpool spool;
    std::uint32_t expected = 100;
    try {
        SendCommand(kList + std::to_string(MsgIndex) + kCrLf);
        ReadReply();
        // A refused LIST or one without a size leaves the guess of 100; a
        // size that is there must be a real one.
        if (!Failed && NumberWord(LastReplyText, 2)) {
            std::optional<std::uint32_t> size = GetCountWord(LastReplyText, 2);
            if (!size) {
                ProtocolError("Invalid message size.");
                return false;
            }
            expected = *size;
        }
        spool.Reserve(expected, MaxMessageSize);

        SendCommand(command + kCrLf);
        spool.Append(ReadReply());
        if (Failed) {
            RaiseError(kRetrieveError);
            return false;
        }
        // What came with the status line is the start of the message.
        std::size_t statusBytes = spool.Bytes();
        if (TakeBuffered(spool.Text()) && OnReceiveTextFromSocket)
            OnReceiveTextFromSocket(*this, spool.Text().substr(statusBytes));
        unsigned threshold = RetrieveProgressStep;
        std::size_t searchFrom = 0;
        std::size_t end;
        Transfer transfer(*this);
        while ((end = spool.Find(kTerminator, searchFrom)) == std::string::npos) {
            if (Canceled)
                return false;
            // A terminator that straddles two receives starts at most four
            // bytes before the new data.
            std::size_t before = spool.Bytes();
            searchFrom = before > 4 ? before - 4 : 0;
            spool.PrepareFor(kReceiveSize);
            if (!ReadData(spool.Text()))
                return Lost(LastLoss());
            if (OnReceiveTextFromSocket)
                OnReceiveTextFromSocket(*this, spool.Text().substr(before));
            if (spool.Bytes() > MaxMessageSize) {
                LastReplyText = "Message larger than the size limit.";
                RaiseError(EMSGSIZE);
                return false;
            }
            if (!KeepPace(spool.Bytes() - before))
                return Lost(LastLoss());
            // An announced size of 0 gives no measure to report against;
            // only the final 100 is reported then.
            if (expected > 0) {
                Progress = RoundedPercent(spool.Bytes(), expected);
                if (Progress >= threshold) {
                    if (OnRetrieveProgress)
                        OnRetrieveProgress(*this, Progress);
                    threshold += RetrieveProgressStep;
                }
            }
        }
        // Whatever follows the terminator is not part of the message; it
        // stays for the next read, which refuses it as early.
        std::string rest = spool.Truncate(end + 5);
        Unread(rest);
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
