/*
 * Speaks IMAP over a MailConnection. Each public method sends tagged commands through Send and
 * reads responses with ReadResponse until Await sees the matching tag; untagged responses go to a
 * per-call callback. Every response also passes through Note, which keeps the shared session
 * state: capabilities, the selected folder's counts and UIDNEXT, and the changed flag that idle
 * waits report. Connect comes first, then Login, then Select before the UID commands, since IMAP
 * accepts those only with a folder selected; Idle starts an IDLE that WaitIdle watches and Done
 * ends. Failures go through RaiseError, and inner code throws ReplyLost, which the public methods
 * catch and turn into a false or empty result.
 */
#include "mail/OrnIMAP.h"

#include "mail/Base64EncodingStream.h"
#include "mail/MessageParser.h"
#include "mail/OrnMsg.h"
#include "text/AsciiText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>

namespace {

// The well-known IMAP ports: 143 for plain text or STARTTLS, 993 when TLS starts at once.
constexpr int kDefaultPort = 143;
constexpr int kDefaultTlsPort = 993;

// Command texts.
const char* const kCapability = "CAPABILITY";
const char* const kStartTls = "STARTTLS";
const char* const kLogin = "LOGIN ";
const char* const kAuthPlain = "AUTHENTICATE PLAIN";
const char* const kSelect = "SELECT ";
const char* const kExamine = "EXAMINE ";
const char* const kStatus = "STATUS ";
const char* const kStatusItems = " (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)";
const char* const kUidSearch = "UID SEARCH ";
const char* const kUidFetch = "UID FETCH ";
const char* const kFetchHeaders = " (UID RFC822.SIZE BODY.PEEK[HEADER])";
// Left open: Fetch appends the byte count and ">)", giving for example "<0.5120>)", so the server
// sends only the start of the body.
const char* const kFetchLines = " (UID RFC822.SIZE BODY.PEEK[HEADER] BODY.PEEK[TEXT]<0.";
const char* const kFetchWhole = " (UID RFC822.SIZE BODY[])";
const char* const kFetchUid = " (UID)";
const char* const kListSpecialUse = "LIST \"\" \"*\" RETURN (SPECIAL-USE)";
const char* const kList = "LIST \"\" \"*\"";
const char* const kUidMove = "UID MOVE ";
const char* const kUidCopy = "UID COPY ";
const char* const kUidStore = "UID STORE ";
const char* const kDeletedFlag = " +FLAGS.SILENT (\\Deleted)";
const char* const kUidExpunge = "UID EXPUNGE ";
const char* const kIdle = "IDLE";
const char* const kDone = "DONE";
const char* const kLogout = "LOGOUT";
const char* const kCrLf = "\r\n";
// What OnSendTextToSocket shows instead of a secret.
const char* const kHidden = "********";

// The fetch keys whose values the client reads.
const char* const kKeyUid = "UID";
const char* const kKeySize = "RFC822.SIZE";
const char* const kKeyHeader = "BODY[HEADER]";
// A server names a partial body fetch by its start offset only, so the answer to
// "BODY.PEEK[TEXT]<0.5120>" comes back keyed "BODY[TEXT]<0>".
const char* const kKeyText = "BODY[TEXT]<0>";
const char* const kKeyWhole = "BODY[]";

// A FETCH response's value for `key`, or null.
const ImapItem* FetchValue(const ImapResponse& r, std::string_view key)
{
    // A FETCH carries one parenthesized list of alternating keys and values; any other shape has
    // no values to look up.
    if (r.name != "FETCH" || r.data.size() != 1 || r.data[0].kind != ImapItem::Kind::List)
        return nullptr;
    const std::vector<ImapItem>& items = r.data[0].items;
    // Steps over key/value pairs; the `i + 1 < size` test drops a trailing key that has no value.
    for (std::size_t i = 0; i + 1 < items.size(); i += 2)
        if (items[i].Is(key))
            return &items[i + 1];
    return nullptr;
}

// Empty both when the response is no FETCH and when it carries no numeric UID, so callers
// comparing against a wanted UID never match either case.
std::optional<std::uint32_t> FetchUid(const ImapResponse& r)
{
    const ImapItem* v = FetchValue(r, kKeyUid);
    return v ? v->Number() : std::nullopt;
}

// The text a line announces a literal after: "... BODY[] {123}" is message
// data of a FETCH, which goes to the parser instead of memory.
bool AnnouncesMessageData(const std::string& first, const std::string& line)
{
    // Only an untagged FETCH qualifies; `first` is the response's first line, while `line` is the
    // line now ending in a literal announcement, which can be a later line of the same response.
    if (first.rfind("* ", 0) != 0 || ascii::Upper(first).find(" FETCH (") == std::string::npos)
        return false;
    const std::size_t open = line.rfind('{');
    // For "* 5 FETCH (UID 9 BODY[] {123}" the seven characters before '{' are "BODY[] "; `open >=
    // 7` keeps the substring inside the line.
    return open >= 7 && ascii::EqualsNoCase(std::string_view(line).substr(open - 7, 7), "BODY[] ");
}

// `text` cut after its `count`-th line break (CR LF, lone CR or LF). When
// `cut` (the byte range ended the text, not the message) a last line
// without its break is only a part of one and is left out.
std::string_view FirstLines(std::string_view text, std::uint32_t count, bool cut)
{
    // Worked example: "a\r\nb\nc" with count 2 stops at offset 5 and gives "a\r\nb\n"; with count
    // 3 the last "c" has no break, so `cut` decides whether it is kept.
    std::size_t i = 0;
    for (std::uint32_t n = 0; n < count && i < text.size(); ++n) {
        const std::size_t j = text.find_first_of("\r\n", i);
        if (j == std::string_view::npos)
            return cut ? text.substr(0, i) : text;
        i = j + 1;
        // A CR directly followed by LF counts as one break, not two.
        if (text[j] == '\r' && i < text.size() && text[i] == '\n')
            ++i;
    }
    return text.substr(0, i);
}

// INBOX is the one name without case (RFC 3501 5.1).
bool SameFolder(const std::string& a, const std::string& b)
{
    // Any other folder name matches only byte for byte.
    return a == b || (ascii::EqualsNoCase(a, "INBOX") && ascii::EqualsNoCase(b, "INBOX"));
}

// Only letters, digits, spaces, ':', '*' and ',' pass, which rules out quotes, parentheses, braces
// and line breaks; an empty string fails too.
bool CriteriaAllowed(const std::string& criteria)
{
    return !criteria.empty() && std::all_of(criteria.begin(), criteria.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
               c == ':' || c == '*' || c == ',';
    });
}

}  // namespace

// The message a Whole fetch is parsing while its data arrives.
struct TOrnIMAP::Stream {
    // The message receiving the streamed data and its parser's output.
    TOrnMsg& msg;
    // Null until the first BODY[] literal of the fetch arrives; ReadResponse streams only while it
    // is null, so a second BODY[] literal is read into memory instead.
    std::unique_ptr<TMessageParser> parser;
    // A parser failure is held here until the fetch's tagged reply has been read, then rethrown by
    // Fetch.
    std::exception_ptr error;
    // The size announced by the literal.
    std::uint64_t size = 0;
};

TOrnIMAP::TOrnIMAP(std::unique_ptr<Socket> socket) : MailConnection(std::move(socket)) {}

TOrnIMAP::~TOrnIMAP() = default;

bool TOrnIMAP::Has(std::string_view capability) const
{
    // Note stores every capability upper-cased, so the lookup ignores case.
    return caps_.count(ascii::Upper(capability)) > 0;
}

void TOrnIMAP::RaiseError(int code)
{
    // The IMAP codes lie above every system error number.
    NoteFailure(code, code > 0 && code < kLoginError ? code : 0);
    Failed = true;
    idling_ = false;
    CloseSocket();
    Connected = false;
    if (OnError)
        OnError(*this, code, LastReplyText);
}

// Records the socket loss's text and code, then throws so the public method can unwind out of a
// reply it cannot finish.
void TOrnIMAP::Lost(const Loss& loss)
{
    LastReplyStatus.clear();
    LastReplyText = loss.text;
    RaiseError(loss.code);
    throw ReplyLost{};
}

// EPROTO marks a reply the client cannot make sense of; the session is closed by RaiseError, so
// nothing more is read from it.
void TOrnIMAP::ProtocolFail(const std::string& text)
{
    LastReplyStatus.clear();
    LastReplyText = text;
    RaiseError(EPROTO);
    throw ReplyLost{};
}

void TOrnIMAP::Disconnected()
{
    if (OnDisconnect)
        OnDisconnect(*this);
}

// Unlike Lost and ProtocolFail this does not throw; it reports a failure the socket layer detected
// itself.
void TOrnIMAP::SocketFailed(int code)
{
    // The last reply's words would tell the wrong story (an idle session's
    // last reply is "idling").
    LastReplyStatus.clear();
    LastReplyText = std::error_code(code, std::generic_category()).message();
    RaiseError(code);
}

// On failure the socket is closed through RaiseError and Connect stops; callers only check the
// result.
bool TOrnIMAP::UpgradeToTls()
{
    std::string why;
    if (StartTls(why))
        return true;
    LastReplyStatus.clear();
    LastReplyText = "TLS failed: " + why;
    RaiseError(ECONNREFUSED);
    return false;
}

// Reads exactly `size` bytes of a literal into memory. A chunk may run past the literal's end; the
// surplus is handed back with Unread so the next ReadLine sees the rest of the response line.
std::string TOrnIMAP::ReadLiteral(std::uint64_t size)
{
    std::string literal;
    literal.reserve(size);
    std::string chunk;
    while (literal.size() < size) {
        chunk.clear();
        if (!ReadData(chunk))
            Lost(LastLoss());
        const std::size_t take = std::min<std::uint64_t>(size - literal.size(), chunk.size());
        literal.append(chunk, 0, take);
        Unread(std::string_view(chunk).substr(take));
    }
    // The literal is shown to the observer once it is complete, not chunk by chunk.
    if (OnReceiveTextFromSocket)
        OnReceiveTextFromSocket(*this, literal);
    return literal;
}

// Reads a BODY[] literal chunk by chunk straight into the message parser, so the message is never
// held whole as a literal.
void TOrnIMAP::StreamLiteral(std::uint64_t size)
{
    Stream& s = *stream_;
    if (size > MaxMessageSize) {
        // Refused before a byte of it is read: the announcement alone says so.
        LastReplyStatus.clear();
        LastReplyText = "Message larger than the size limit.";
        RaiseError(EMSGSIZE);
        throw ReplyLost{};
    }
    s.size = size;
    s.msg.RawMail.clear();
    // The parser is told the announced size and whether RawMail is kept, the inverse of the
    // message's ClearRawMailAfterParse.
    s.parser = std::make_unique<TMessageParser>(s.msg, size, !s.msg.ClearRawMailAfterParse);
    Transfer transfer(*this);
    std::uint64_t received = 0;
    // Progress is reported each time it reaches the next step. With a step of 10, a chunk that
    // jumps from 5 to 35 reports once and moves the threshold to 20, so the following chunk
    // reports again.
    unsigned threshold = RetrieveProgressStep;
    std::string chunk;
    while (received < size) {
        // Checked before each read, so a cancel takes effect between chunks and closes the
        // session.
        if (Canceled) {
            LastReplyStatus.clear();
            LastReplyText = "Canceled.";
            RaiseError(ECANCELED);
            throw ReplyLost{};
        }
        chunk.clear();
        if (!ReadData(chunk))
            Lost(LastLoss());
        const std::size_t take = std::min<std::uint64_t>(size - received, chunk.size());
        // Bytes past the literal belong to the rest of the FETCH response and go back to be read
        // as lines.
        Unread(std::string_view(chunk).substr(take));
        chunk.resize(take);
        if (OnReceiveTextFromSocket)
            OnReceiveTextFromSocket(*this, chunk);
        received += take;
        // A false result from KeepPace is treated as a lost connection.
        if (!KeepPace(take))
            Lost(LastLoss());
        if (!s.error) {
            try {
                s.parser->Text(chunk);
            } catch (...) {
                // The rest still has to be read, to keep the session in step.
                s.error = std::current_exception();
            }
        }
        Progress = RoundedPercent(received, size);
        if (Progress >= threshold) {
            if (OnRetrieveProgress)
                OnRetrieveProgress(*this, Progress);
            threshold += RetrieveProgressStep;
        }
    }
}

// Gathers one response: lines, plus the literals their "{n}" endings announce, until a line
// announces nothing. Then it parses, notes the session effects and returns the response.
ImapResponse TOrnIMAP::ReadResponse(std::size_t maxLine)
{
    ImapRaw raw;
    std::uint64_t kept = 0;
    for (;;) {
        std::string line;
        if (!ReadLine(line, maxLine)) {
            // A line over `maxLine` means the server sent something the client refuses to buffer,
            // so it counts as a protocol failure rather than a dropped connection.
            if (LastLoss().code == EMSGSIZE)
                ProtocolFail("Response line too long.");
            Lost(LastLoss());
        }
        if (OnReceiveTextFromSocket)
            OnReceiveTextFromSocket(*this, line);
        // Drops the two-byte line ending after the observer has seen the full line.
        line.resize(line.size() - 2);
        kept += line.size();
        // `kept` counts stored line and literal bytes. Taking the larger of the two limits lets a
        // single long line allowed by `maxLine` (a long SEARCH answer) through.
        if (kept > std::max(kMaxResponse, maxLine))
            ProtocolFail("Response larger than the limit.");
        bool tooLarge = false;
        const std::optional<std::uint64_t> size = AnnouncedLiteral(line, tooLarge);
        if (tooLarge)
            ProtocolFail("Literal larger than the limit.");
        raw.lines.push_back(std::move(line));
        if (!size)
            break;
        // A streamed literal leaves an empty placeholder marked streamed and adds nothing to
        // `kept`, since its bytes went to the parser.
        if (stream_ && !stream_->parser && AnnouncesMessageData(raw.lines.front(), raw.lines.back())) {
            StreamLiteral(*size);
            raw.literals.emplace_back();
            raw.streamed.push_back(true);
            continue;
        }
        // Checked before a byte is read: "{2000000000}" allocates nothing.
        if (*size > kMaxLiteral || kept + *size > kMaxResponse)
            ProtocolFail("Literal larger than the limit.");
        kept += *size;
        raw.literals.push_back(ReadLiteral(*size));
        raw.streamed.push_back(false);
    }
    std::string error;
    std::optional<ImapResponse> r = ParseImapResponse(raw, error);
    if (!r)
        ProtocolFail("Invalid response: " + error);
    if (r->kind == ImapResponse::Kind::Tagged) {
        // The status is the first line after the tag and a space: for tag "a3" and "a3 OK done" it
        // is "OK done". The min guards a line shorter than the tag.
        LastReplyStatus = raw.lines.front().substr(std::min(raw.lines.front().size(), r->tag.size() + 1));
        LastReplyText = r->text;
    }
    Note(*r);
    return std::move(*r);
}

// Applies a response's side effects to the session state before the caller sees it.
void TOrnIMAP::Note(const ImapResponse& r)
{
    // A capability list replaces the old one whole; the counter tells Login whether a list arrived
    // during its command.
    auto setCaps = [this](const std::vector<ImapItem>& items) {
        caps_.clear();
        for (const ImapItem& i : items)
            if (i.kind == ImapItem::Kind::Atom)
                caps_.insert(ascii::Upper(i.text));
        ++capsSeen_;
    };
    // A CAPABILITY response code may ride on any status response, tagged ones included, so this
    // runs before the untagged-only checks.
    if (r.IsStatus() && r.code == "CAPABILITY")
        setCaps(r.codeArgs);
    if (r.kind != ImapResponse::Kind::Untagged)
        return;
    if (r.name == "CAPABILITY") {
        setCaps(r.data);
    } else if (r.name == "EXISTS" && r.number) {
        if (selected_)
            selected_->exists = *r.number;
        changed_ = true;
    } else if (r.name == "EXPUNGE" && r.number) {
        // The count is kept from going below zero if an EXPUNGE arrives for a count the client
        // never learned.
        if (selected_ && selected_->exists > 0)
            --selected_->exists;
        changed_ = true;
    } else if (r.name == "FETCH" || r.name == "RECENT") {
        changed_ = true;
        if (r.name == "FETCH")
            RaiseUidNext(FetchUid(r));
    } else if (r.name == "SEARCH") {
        for (const ImapItem& item : r.data)
            RaiseUidNext(item.Number());
    } else if (r.name == "OK" && selected_ && r.codeArgs.size() == 1 && r.codeArgs[0].Number()) {
        if (r.code == "UIDVALIDITY")
            selected_->uidValidity = *r.codeArgs[0].Number();
        else if (r.code == "UIDNEXT")
            selected_->uidNext = *r.codeArgs[0].Number();
    } else if (r.name == "BYE" && !loggingOut_) {
        // The server leaves whatever was under way; nothing after it is an
        // answer.
        LastReplyStatus = "BYE " + r.text;
        LastReplyText = "The server ended the session: " + r.text;
        RaiseError(ECONNRESET);
        throw ReplyLost{};
    }
}

// Example: with uidNext 10, a FETCH or SEARCH naming UID 12 raises it to 13. A uidNext of 0 stays
// 0, and 0xffffffff is skipped because adding one would wrap to 0.
void TOrnIMAP::RaiseUidNext(std::optional<std::uint32_t> uid)
{
    // Every UID of the folder lies below UIDNEXT; a number the server never
    // gave stays unknown.
    if (selected_ && selected_->uidNext != 0 && uid && *uid >= selected_->uidNext && *uid != 0xffffffffu)
        selected_->uidNext = *uid + 1;
}

// Reads the responses the server sent unasked before a new command goes out, so they are not taken
// as replies to it. Any of them that is tagged cannot belong to a command yet to be sent.
void TOrnIMAP::Drain()
{
    for (std::string bytes; TakeBuffered(bytes); bytes.clear()) {
        Unread(bytes);
        if (ReadResponse().kind != ImapResponse::Kind::Untagged)
            ProtocolFail("Reply before the command was sent.");
    }
}

std::string TOrnIMAP::Send(const std::string& command, const std::string* shown)
{
    Drain();
    // Tags count up per session from "a1"; Connect resets the counter.
    const std::string tag = "a" + std::to_string(++tag_);
    // `shown` is what the observer sees in place of the real command line, letting secrets be
    // replaced with kHidden.
    if (shown) {
        const std::string s = tag + " " + *shown + kCrLf;
        SendCommand(tag + " " + command + kCrLf, &s);
    } else {
        SendCommand(tag + " " + command + kCrLf);
    }
    return tag;
}

// Reads until the tagged reply for `tag`, handing each untagged response to `each`. A continuation
// request or a tag of another command ends the session.
ImapResponse TOrnIMAP::Await(const std::string& tag, const Each& each, std::size_t maxLine)
{
    for (;;) {
        ImapResponse r = ReadResponse(maxLine);
        if (r.kind == ImapResponse::Kind::Continuation)
            ProtocolFail("Unexpected continuation request.");
        if (r.kind == ImapResponse::Kind::Tagged) {
            if (r.tag != tag)
                ProtocolFail("Reply to a command not sent.");
            return r;
        }
        if (each)
            each(r);
    }
}

bool TOrnIMAP::Exchange(const std::string& command, const Each& each, std::size_t maxLine)
{
    // True only for a tagged OK; NO and BAD both give false, with the reply's text left in
    // LastReplyText.
    return Await(Send(command), each, maxLine).name == "OK";
}

// Used where the client must wait for the server's "+" before sending more. A tagged reply instead
// means the server refused the command; untagged responses in between are only noted.
bool TOrnIMAP::AwaitContinuation(const std::string& tag)
{
    for (;;) {
        ImapResponse r = ReadResponse();
        if (r.kind == ImapResponse::Kind::Continuation)
            return true;
        if (r.kind == ImapResponse::Kind::Tagged) {
            if (r.tag != tag)
                ProtocolFail("Reply to a command not sent.");
            return false;
        }
    }
}

// Failure closes the session and throws, so callers continue only when the capability list was
// refreshed.
void TOrnIMAP::AskCapabilities()
{
    if (!Exchange(kCapability)) {
        RaiseError(kLoginError);
        throw ReplyLost{};
    }
}

void TOrnIMAP::Connect()
{
    // Bound is held across all reads of the connection phase.
    Bound bound(*this);
    // All session state is reset so nothing carries over from an earlier connection on the same
    // object.
    Failed = false;
    caps_.clear();
    selected_.reset();
    tag_ = 0;
    preauth_ = false;
    idling_ = false;
    loggingOut_ = false;
    if (!OpenSocket(Security == TSecurity::Tls ? kDefaultTlsPort : kDefaultPort)) {
        Failed = true;
        return;
    }
    // OpenSocket can succeed without leaving the connection usable; the session then stays
    // unconnected.
    if (!Connected)
        return;
    try {
        if (Security == TSecurity::Tls && !UpgradeToTls())
            return;
        const ImapResponse greeting = ReadResponse();
        if (greeting.kind != ImapResponse::Kind::Untagged || (greeting.name != "OK" && greeting.name != "PREAUTH"))
            ProtocolFail("Unexpected greeting.");
        LastReplyStatus = greeting.name + " " + greeting.text;
        LastReplyText = greeting.text;
        preauth_ = greeting.name == "PREAUTH";
        // A greeting with a CAPABILITY code was already applied by Note, which saves a round trip.
        if (greeting.code != "CAPABILITY")
            AskCapabilities();
        if (Security == TSecurity::StartTls) {
            // STARTTLS exists only before authentication: a PREAUTH session
            // cannot be protected any more, and is not used in clear.
            if (preauth_ || !Has(kStartTls)) {
                LastReplyStatus.clear();
                LastReplyText = preauth_ ? "STARTTLS is impossible after PREAUTH." : "The server offers no STARTTLS.";
                NoteTlsFailure();
                RaiseError(kLoginError);
                return;
            }
            if (!Exchange(kStartTls)) {
                LastReplyText = "STARTTLS refused: " + LastReplyText;
                NoteTlsFailure();
                RaiseError(kLoginError);
                return;
            }
            // Bytes after the OK came in plain text; read after the upgrade
            // they would pass for protected replies.
            if (std::string early; TakeBuffered(early))
                ProtocolFail("Plain text after the STARTTLS reply.");
            if (!UpgradeToTls())
                return;
            // What was listed in clear may have been forged (RFC 3501 6.2.1).
            caps_.clear();
            AskCapabilities();
        }
    } catch (const ReplyLost&) {
        return;
    }
    // Reached only when every step succeeded.
    Canceled = false;
}

bool TOrnIMAP::Login()
{
    if (!Connected)
        throw MailUsageError("Invalid Op. Not connected.");
    // A NUL cannot travel in LOGIN and would split the fields of the PLAIN token.
    Bound bound(*this);
    if (Security != TSecurity::None && !TlsActive()) {
        // Connect did not finish the upgrade: the name and password stay home.
        LastReplyStatus.clear();
        LastReplyText = "TLS was asked for but is not in place.";
        NoteTlsFailure();
        RaiseError(kLoginError);
        return false;
    }
    if (preauth_)
        return true;
    if (Has("LOGINDISABLED")) {
        LastReplyStatus.clear();
        LastReplyText = "The server allows no login on this connection (LOGINDISABLED).";
        RaiseError(kLoginError);
        return false;
    }
    if (UserId.find('\0') != std::string::npos || UserPasswd.find('\0') != std::string::npos) {
        LastReplyStatus.clear();
        LastReplyText = "The user name or the password holds a NUL byte.";
        RaiseError(kLoginError);
        return false;
    }
    try {
        // Login's answer may carry new capabilities through Note; an unchanged counter means none
        // came.
        const unsigned capsBefore = capsSeen_;
        // AUTHENTICATE PLAIN is preferred when offered; otherwise LOGIN sends the name and
        // password as arguments.
        if (!(Has("AUTH=PLAIN") ? AuthenticatePlain() : LoginCommand())) {
            RaiseError(kLoginError);
            return false;
        }
        // Servers may offer more once logged in (IDLE, MOVE); most say so
        // in the login's answer, the others are asked.
        if (capsSeen_ == capsBefore)
            AskCapabilities();
        return true;
    } catch (const ReplyLost&) {
    }
    return false;
}

bool TOrnIMAP::AuthenticatePlain()
{
    // The SASL PLAIN message is an empty authorization name, then the user name and the password,
    // each preceded by a NUL, sent base64-encoded.
    const std::string token = EncodeBase64Run(std::string(1, '\0') + UserId + '\0' + UserPasswd);
    // With SASL-IR the token rides on the command line; without it the client waits for the
    // server's "+" and sends the token alone on the next line.
    if (Has("SASL-IR")) {
        const std::string shown = std::string(kAuthPlain) + " " + kHidden;
        return Await(Send(std::string(kAuthPlain) + " " + token, &shown)).name == "OK";
    }
    const std::string tag = Send(kAuthPlain);
    if (!AwaitContinuation(tag))
        return false;
    const std::string shown = std::string(kHidden) + kCrLf;
    SendCommand(token + kCrLf, &shown);
    return Await(tag).name == "OK";
}

bool TOrnIMAP::LoginCommand()
{
    // Each argument quoted, or as a literal when it cannot be (8-bit or a
    // line break): "{n}" waits for the server's "+", "{n+}" (LITERAL+) not.
    const bool plus = Has("LITERAL+");
    // `line` holds what is sent and `shownLine` what the observer sees, with the password
    // replaced.
    std::string line = kLogin;
    std::string shownLine = line;
    std::string tag;
    // The first flush sends the command's opening with a new tag; later flushes continue the same
    // command after a literal, so they carry no tag.
    auto flush = [&](const std::string& text, const std::string& shown) {
        if (tag.empty()) {
            tag = Send(text, &shown);
        } else {
            const std::string s = shown + kCrLf;
            SendCommand(text + kCrLf, &s);
        }
    };
    for (const std::string* arg : {&UserId, &UserPasswd}) {
        const bool password = arg == &UserPasswd;
        if (password) {
            line += ' ';
            shownLine += ' ';
        }
        // Example: a quotable user name and a password that needs a literal give `LOGIN "bob"
        // {5}`; without LITERAL+ the client waits for "+", then sends the five password bytes as
        // the final line.
        if (std::optional<std::string> quoted = ImapQuoted(*arg)) {
            line += *quoted;
            shownLine += password ? std::string(kHidden) : *quoted;
            continue;
        }
        const std::string size = std::to_string(arg->size());
        line += "{" + size + (plus ? "+}" : "}");
        shownLine += password ? std::string(plus ? "{*+}" : "{*}") : "{" + size + (plus ? "+}" : "}");
        flush(line, shownLine);
        if (!plus && !AwaitContinuation(tag))
            return false;
        // The literal's bytes begin the next piece; a following argument is appended after them on
        // the same line.
        line = *arg;
        shownLine = password ? kHidden : *arg;
    }
    flush(line, shownLine);
    return Await(tag).name == "OK";
}

std::optional<TOrnIMAP::TFolder> TOrnIMAP::Select(const std::string& folder, bool readOnly)
{
    if (!Connected) {
        Failed = true;
        return std::nullopt;
    }
    Bound bound(*this);
    selected_.reset();
    const std::optional<std::string> name = ImapQuoted(folder);
    if (!name) {
        LastReplyStatus.clear();
        LastReplyText = "Invalid folder name.";
        RaiseError(kSelectError);
        return std::nullopt;
    }
    try {
        // Set before the command so Note can fill in EXISTS, UIDVALIDITY and UIDNEXT from the
        // untagged responses that SELECT produces.
        selected_ = TFolder{folder, 0, 0, 0, readOnly};
        const std::string tag = Send((readOnly ? kExamine : kSelect) + *name);
        const ImapResponse done = Await(tag);
        if (done.name != "OK") {
            selected_.reset();
            RaiseError(kSelectError);
            return std::nullopt;
        }
        // The server's response code overrides the mode asked for, since a SELECT may still open a
        // folder read-only.
        if (done.code == "READ-WRITE")
            selected_->readOnly = false;
        else if (done.code == "READ-ONLY")
            selected_->readOnly = true;
        // Returns a copy; the session keeps its own state for Note to update.
        return selected_;
    } catch (const ReplyLost&) {
        selected_.reset();
        return std::nullopt;
    }
}

std::optional<TOrnIMAP::TStatus> TOrnIMAP::Status(const std::string& folder)
{
    if (!Connected) {
        Failed = true;
        return std::nullopt;
    }
    Bound bound(*this);
    const std::optional<std::string> name = ImapQuoted(folder);
    if (!name) {
        LastReplyStatus.clear();
        LastReplyText = "Invalid folder name.";
        RaiseError(kSelectError);
        return std::nullopt;
    }
    std::optional<TStatus> status;
    try {
        const bool ok = Exchange(kStatus + *name + kStatusItems, [&](const ImapResponse& r) {
            // STATUS answers for other folders are ignored, not treated as errors.
            if (r.name != "STATUS" || r.data.size() != 2 || !r.data[0].IsText() || !SameFolder(r.data[0].text, folder))
                return;
            const ImapItem& list = r.data[1];
            // The list must hold key/value pairs; an odd count or a non-numeric value ends the
            // session.
            if (list.kind != ImapItem::Kind::List || list.items.size() % 2 != 0)
                ProtocolFail("Invalid STATUS answer.");
            TStatus s;
            for (std::size_t i = 0; i < list.items.size(); i += 2) {
                const std::optional<std::uint32_t> n = list.items[i + 1].Number();
                if (!n)
                    ProtocolFail("Invalid STATUS answer.");
                const ImapItem& key = list.items[i];
                // Unknown keys are skipped, and keys the server left out keep TStatus's initial
                // values.
                if (key.Is("MESSAGES"))
                    s.messages = *n;
                else if (key.Is("UNSEEN"))
                    s.unseen = *n;
                else if (key.Is("UIDNEXT"))
                    s.uidNext = *n;
                else if (key.Is("UIDVALIDITY"))
                    s.uidValidity = *n;
            }
            status = s;
        });
        // An OK without a matching STATUS answer is also a failure, with its own message.
        if (!ok || !status) {
            if (ok)
                LastReplyText = "No STATUS answer for the folder.";
            RaiseError(kSelectError);
            return std::nullopt;
        }
    } catch (const ReplyLost&) {
        return std::nullopt;
    }
    return status;
}

std::optional<std::vector<std::uint32_t>> TOrnIMAP::UidSearch(const std::string& criteria)
{
    // The criteria are written by our own code; anything else would be
    // injected into the command.
    if (!CriteriaAllowed(criteria))
        throw MailUsageError("Search criteria outside the allowed words.");
    if (!Connected) {
        Failed = true;
        return std::nullopt;
    }
    Bound bound(*this);
    std::vector<std::uint32_t> uids;
    try {
        // A SEARCH answer on one line can be long, so this exchange allows lines up to
        // kMaxSearchLine.
        const bool ok = Exchange(
            kUidSearch + criteria,
            [&](const ImapResponse& r) {
                if (r.name != "SEARCH")
                    return;
                for (const ImapItem& item : r.data) {
                    const std::optional<std::uint32_t> uid = item.Number();
                    // UID 0 is never valid in IMAP, so it is taken as a broken answer.
                    if (!uid || *uid == 0)
                        ProtocolFail("Invalid UID in a search answer.");
                    uids.push_back(*uid);
                }
            },
            kMaxSearchLine);
        if (!ok) {
            RaiseError(kSearchError);
            return std::nullopt;
        }
    } catch (const ReplyLost&) {
        return std::nullopt;
    }
    // Answers from several SEARCH responses are merged, sorted ascending and freed of duplicates.
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

bool TOrnIMAP::Fetch(std::uint32_t uid, TPart part, std::uint32_t lineCount, TOrnMsg& msg)
{
    if (!Connected)
        throw MailUsageError("Not connected.");
    // Fields the parser fills are cleared first, so a failed fetch leaves none of an earlier
    // message's text, attachments or sender.
    msg.Text.clear();
    msg.TextCharSets.clear();
    msg.AttachedFiles.Clear();
    msg.Date.clear();
    msg.FromName.clear();
    msg.From.clear();
    Bound bound(*this);
    Progress = 0;

    std::string command = kUidFetch + std::to_string(uid);
    // Allows kLineBytes per wanted line plus 1024, capped at kMaxLiteral: 10 lines ask for 10 *
    // kLineBytes + 1024 bytes of the body.
    const std::uint64_t textBytes = std::min<std::uint64_t>(std::uint64_t(lineCount) * kLineBytes + 1024, kMaxLiteral);
    switch (part) {
    case TPart::Headers: command += kFetchHeaders; break;
    case TPart::Lines: command += kFetchLines + std::to_string(textBytes) + ">)"; break;
    case TPart::Whole: command += kFetchWhole; break;
    }
    // Only a Whole fetch streams; `stream_` points at this local and is reset on both exits of the
    // exchange, before `stream` goes out of scope.
    Stream stream{msg, nullptr, nullptr, 0};
    if (part == TPart::Whole)
        stream_ = &stream;
    bool found = false;
    std::uint32_t size = 0;
    std::string header, text;
    try {
        const bool ok = Exchange(command, [&](const ImapResponse& r) {
            const std::optional<std::uint32_t> of = FetchUid(r);
            const ImapItem* whole = FetchValue(r, kKeyWhole);
            // Flag changes of other messages may come at any time; message
            // data may not.
            if (of != uid) {
                if (whole && whole->streamed)
                    ProtocolFail("Message data for another message.");
                return;
            }
            const ImapItem* h = FetchValue(r, kKeyHeader);
            const ImapItem* t = FetchValue(r, kKeyText);
            if (const ImapItem* s = FetchValue(r, kKeySize); s && s->Number())
                size = *s->Number();
            // Whole needs the streamed BODY[]; Headers and Lines need the header as a string.
            // Without those the response only updates `size`.
            if (part == TPart::Whole ? !(whole && whole->streamed) : !(h && h->kind == ImapItem::Kind::String))
                return;
            found = true;
            header = h ? h->text : std::string();
            text = t && t->kind == ImapItem::Kind::String ? t->text : std::string();
        });
        stream_ = nullptr;
        if (!ok || !found) {
            if (ok) {
                LastReplyStatus.clear();
                LastReplyText = "The message is no longer on the server.";
            }
            RaiseError(kRetrieveError);
            return false;
        }
    } catch (const ReplyLost&) {
        stream_ = nullptr;
        return false;
    }
    // Rethrown only after the tagged reply was read, so the session is still in step for later
    // commands.
    if (stream.error)
        std::rethrow_exception(stream.error);
    if (part == TPart::Whole) {
        stream.parser->Finish();
    } else {
        msg.RawMail.clear();
        TMessageParser parser(msg, size, !msg.ClearRawMailAfterParse);
        parser.Text(header);
        // `cut` is true when the server returned the full requested range, meaning the body may go
        // on and a last line without a break is partial.
        if (part == TPart::Lines)
            parser.Text(FirstLines(text, lineCount, text.size() >= textBytes));
        parser.Finish();
    }
    // Ensures the observer sees 100 once, even when no step reached it during the transfer.
    if (Progress < 100 && OnRetrieveProgress)
        OnRetrieveProgress(*this, 100);
    Progress = 100;
    msg.Size = size;
    // The UIDL pairs UIDVALIDITY with the UID: validity 7 and UID 42 give "7.42".
    if (selected_)
        msg.UIDL = std::to_string(selected_->uidValidity) + "." + std::to_string(uid);
    return true;
}

std::optional<bool> TOrnIMAP::Exists(std::uint32_t uid)
{
    if (!Connected) {
        Failed = true;
        return std::nullopt;
    }
    Bound bound(*this);
    bool found = false;
    try {
        // A UID that is gone makes the server answer OK with no FETCH, so `found` stays false.
        if (!Exchange(kUidFetch + std::to_string(uid) + kFetchUid,
                      [&](const ImapResponse& r) { found = found || FetchUid(r) == uid; })) {
            RaiseError(kRetrieveError);
            return std::nullopt;
        }
    } catch (const ReplyLost&) {
        return std::nullopt;
    }
    return found;
}

std::optional<std::string> TOrnIMAP::TrashFolder()
{
    if (!Connected) {
        Failed = true;
        return std::nullopt;
    }
    // Without SPECIAL-USE the server names no folder for any use.
    if (!Has("SPECIAL-USE"))
        return std::nullopt;
    Bound bound(*this);
    std::optional<std::string> trash;
    try {
        // With LIST-EXTENDED the special-use attributes are requested explicitly; otherwise the
        // plain LIST is relied on to include them.
        const bool ok = Exchange(Has("LIST-EXTENDED") ? kListSpecialUse : kList, [&](const ImapResponse& r) {
            // The first folder marked \Trash wins. In a LIST answer the first item holds the
            // attributes and the third the folder name.
            if (trash || r.name != "LIST" || r.data.size() < 3 || r.data[0].kind != ImapItem::Kind::List ||
                !r.data[2].IsText())
                return;
            for (const ImapItem& attribute : r.data[0].items)
                if (attribute.Is("\\Trash"))
                    trash = r.data[2].text;
        });
        if (!ok) {
            RaiseError(kDeleteError);
            return std::nullopt;
        }
    } catch (const ReplyLost&) {
        return std::nullopt;
    }
    return trash;
}

bool TOrnIMAP::Remove(std::uint32_t uid, const std::optional<std::string>& trash)
{
    if (!Connected) {
        Failed = true;
        return false;
    }
    Bound bound(*this);
    const std::string id = std::to_string(uid);
    // A message already in the trash is deleted there, not moved onto itself.
    const bool move = trash && !trash->empty() && !(selected_ && SameFolder(selected_->name, *trash));
    const std::optional<std::string> to = move ? ImapQuoted(*trash) : std::nullopt;
    if (move && !to) {
        LastReplyStatus.clear();
        LastReplyText = "Invalid folder name.";
        RaiseError(kDeleteError);
        return false;
    }
    try {
        bool ok;
        // With MOVE the server moves the message in one step.
        if (move && Has("MOVE")) {
            ok = Exchange(kUidMove + id + " " + *to);
        } else {
            // Short-circuit order matters: a failed copy skips the \Deleted mark, so the message
            // is not marked before it has a copy in the trash.
            ok = (!move || Exchange(kUidCopy + id + " " + *to)) && Exchange(kUidStore + id + kDeletedFlag);
            // Only UID EXPUNGE names the message. Without UIDPLUS the
            // message stays marked \Deleted for the server's own expunge:
            // a plain EXPUNGE would also remove what others marked.
            if (ok && Has("UIDPLUS"))
                ok = Exchange(kUidExpunge + id);
        }
        if (!ok) {
            RaiseError(kDeleteError);
            return false;
        }
    } catch (const ReplyLost&) {
        return false;
    }
    return true;
}

// Starts IDLE and returns once the server's "+" arrives; false without the IDLE capability.
bool TOrnIMAP::Idle()
{
    if (!Connected)
        throw MailUsageError("Not connected.");
    if (!Has(kIdle))
        return false;
    Bound bound(*this);
    // Cleared so only changes after IDLE begins are reported.
    changed_ = false;
    try {
        idleTag_ = Send(kIdle);
        if (!AwaitContinuation(idleTag_)) {
            RaiseError(kIdleError);
            return false;
        }
    } catch (const ReplyLost&) {
        return false;
    }
    idling_ = true;
    return true;
}

TOrnIMAP::TIdleEvent TOrnIMAP::WaitIdle(std::chrono::milliseconds limit)
{
    if (!idling_ || !Connected)
        return TIdleEvent::Lost;
    // A change noted earlier is reported at once, before any waiting.
    if (changed_) {
        changed_ = false;
        return TIdleEvent::Changed;
    }
    const Clock::time_point end = Now() + limit;
    std::array<char, kReceiveSize> buffer;
    try {
        for (;;) {
            std::string bytes;
            // Buffered bytes are read as a whole response; responses that change nothing are
            // absorbed and the loop waits again.
            if (TakeBuffered(bytes)) {
                Unread(bytes);
                // Once a response has begun, the rest of it is bounded like
                // any answer.
                Bound bound(*this);
                const ImapResponse r = ReadResponse();
                if (r.kind != ImapResponse::Kind::Untagged)
                    ProtocolFail("Unexpected reply while idle.");
                if (changed_) {
                    changed_ = false;
                    return TIdleEvent::Changed;
                }
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Now()).count();
            if (left <= 0)
                return TIdleEvent::TimedOut;
            // Waits at most the remaining time. A negative count adds nothing, and the loop
            // rechecks the deadline.
            const long n = SocketRef().Receive(buffer.data(), buffer.size(), unsigned(left));
            if (n == 0) {
                LastReplyStatus.clear();
                LastReplyText = "Connection closed by the server.";
                RaiseError(ECONNRESET);
                return TIdleEvent::Lost;
            }
            if (n > 0)
                Unread(std::string_view(buffer.data(), std::size_t(n)));
        }
    } catch (const ReplyLost&) {
    } catch (const SocketError&) {
        // The socket told OnError (through SocketFailed) before it threw.
    }
    return TIdleEvent::Lost;
}

bool TOrnIMAP::Done()
{
    // Outside IDLE there is nothing to end; the result is just whether the session is open.
    if (!idling_)
        return Connected;
    if (!Connected)
        return false;
    Bound bound(*this);
    try {
        // What came since the last wait belongs to the idle, not to DONE.
        Drain();
        SendCommand(std::string(kDone) + kCrLf);
        // Cleared before the wait so a failed reply does not leave the session looking idle.
        idling_ = false;
        // The IDLE command's tag is the one that completes it.
        if (Await(idleTag_).name != "OK") {
            RaiseError(kIdleError);
            return false;
        }
    } catch (const ReplyLost&) {
        return false;
    }
    return true;
}

void TOrnIMAP::Logout()
{
    if (!Connected)
        return;
    // The answer is not waited for: the session is over either way.
    loggingOut_ = true;
    // An IDLE must end before the server takes another command.
    if (idling_)
        SendCommand(std::string(kDone) + kCrLf);
    idling_ = false;
    SendCommand("a" + std::to_string(++tag_) + " " + kLogout + kCrLf);
    CloseSocket();
    Connected = false;
}
