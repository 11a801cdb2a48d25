#include "mail/OrnPOP3.h"

#include "mail/HeaderFields.h"
#include "mail/LineSplitter.h"
#include "mail/MessageParser.h"
#include "mail/OrnMsg.h"
#include "text/AsciiText.h"
#include "text/LineBreak.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>
#include <memory>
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

// The retrieved text as it arrives: split into lines as SplitLines splits
// text, the status line passed over, dot-stuffing undone, and every line of
// the message handed to the parser at once, so the message is parsed while
// the rest of it is still on its way. It ends at the first CR LF "." CR LF,
// the status line's CR LF included.
class MessageReader {
public:
    explicit MessageReader(TMessageParser& parser) : parser_(parser) {}

    // True once the terminator has come; `rest` then holds what followed it.
    bool Feed(std::string_view text, std::string& rest)
    {
        if (text.empty())
            return false;
        std::size_t i = 0;
        if (!held_.empty()) {
            if (held_.back() == '\r') {
                // A CR that ended the last piece: an LF now makes it CR LF.
                held_.pop_back();
                const bool crlf = !text.empty() && text[0] == '\n';
                i = crlf ? 1 : 0;
                if (Take(held_, crlf))
                    return Done(text.substr(i), rest);
                held_.clear();
            } else {
                const std::size_t j = ascii::FindLineBreak(text);
                if (j == std::string_view::npos || (text[j] == '\r' && j + 1 == text.size())) {
                    held_.append(text);
                    return false;
                }
                held_.append(text.substr(0, j));
                const bool crlf = text[j] == '\r' && text[j + 1] == '\n';
                i = j + (crlf ? 2 : 1);
                if (Take(held_, crlf))
                    return Done(text.substr(i), rest);
                held_.clear();
            }
        }
        while (i < text.size()) {
            const std::size_t j = ascii::FindLineBreak(text, i);
            // A line without its break, or whose CR may yet meet its LF,
            // waits for the next piece.
            if (j == std::string_view::npos || (text[j] == '\r' && j + 1 == text.size())) {
                held_.assign(text.substr(i));
                return false;
            }
            const bool crlf = text[j] == '\r' && text[j + 1] == '\n';
            const std::string_view line = text.substr(i, j - i);
            i = j + (crlf ? 2 : 1);
            if (Take(line, crlf))
                return Done(text.substr(i), rest);
        }
        return false;
    }

    // What the parse threw (a uuencoded line it cannot decode): the lines
    // after it are not parsed, and the transfer still runs to its end so
    // that the session stays in step.
    std::exception_ptr Error() const { return error_; }

private:
    bool Take(std::string_view line, bool crlf)
    {
        if (status_) {
            status_ = false;
            afterCRLF_ = crlf;
            return false;
        }
        if (afterCRLF_ && crlf && line == ".")
            return true;
        afterCRLF_ = crlf;
        if (line.size() > 1 && line[0] == '.')
            line.remove_prefix(1);
        if (!error_) {
            try {
                parser_.Line(line);
            } catch (...) {
                error_ = std::current_exception();
            }
        }
        return false;
    }

    static bool Done(std::string_view after, std::string& rest)
    {
        rest.assign(after);
        return true;
    }

    TMessageParser& parser_;
    std::string held_;
    bool status_ = true;
    bool afterCRLF_ = false;
    std::exception_ptr error_;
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

    // Progress counts the bytes as a spool file would hold them, status
    // line included.
    std::uint32_t expected = 100;
    std::unique_ptr<TMessageParser> parser;
    std::exception_ptr parseError;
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
        Msg.RawMail.clear();
        parser = std::make_unique<TMessageParser>(Msg, expected, !Msg.ClearRawMailAfterParse);
        MessageReader reader(*parser);

        SendCommand(command + kCrLf);
        std::string chunk = ReadReply();
        if (Failed) {
            RaiseError(kRetrieveError);
            return false;
        }
        std::string rest;
        std::size_t received = chunk.size();
        bool done = reader.Feed(chunk, rest);
        // What came with the status line is the start of the message.
        chunk.clear();
        if (!done && TakeBuffered(chunk)) {
            received += chunk.size();
            if (OnReceiveTextFromSocket)
                OnReceiveTextFromSocket(*this, chunk);
            done = reader.Feed(chunk, rest);
        }
        unsigned threshold = RetrieveProgressStep;
        Transfer transfer(*this);
        while (!done) {
            if (Canceled)
                return false;
            chunk.clear();
            if (!ReadData(chunk))
                return Lost(LastLoss());
            if (OnReceiveTextFromSocket)
                OnReceiveTextFromSocket(*this, chunk);
            received += chunk.size();
            if (received > MaxMessageSize) {
                LastReplyText = "Message larger than the size limit.";
                RaiseError(EMSGSIZE);
                return false;
            }
            if (!KeepPace(chunk.size()))
                return Lost(LastLoss());
            // An announced size of 0 gives no measure to report against;
            // only the final 100 is reported then.
            if (expected > 0) {
                Progress = RoundedPercent(received, expected);
                if (Progress >= threshold) {
                    if (OnRetrieveProgress)
                        OnRetrieveProgress(*this, Progress);
                    threshold += RetrieveProgressStep;
                }
            }
            done = reader.Feed(chunk, rest);
        }
        // Whatever follows the terminator is not part of the message; it
        // stays for the next read, which refuses it as early.
        Unread(rest);
        parseError = reader.Error();
    } catch (const ReplyLost&) {
        return false;
    }
    if (Progress < 100 && OnRetrieveProgress)
        OnRetrieveProgress(*this, 100);

    if (parseError)
        std::rethrow_exception(parseError);
    parser->Finish();
    Msg.Size = expected;
    if (GetUIDLsOnRetrieve)
        Msg.UIDL = GetUIDL(MsgIndex);
    if (OnAfterRetrieve)
        OnAfterRetrieve(*this);
    return true;
}
