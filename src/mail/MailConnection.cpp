/*
 * Implements the connection layer over a Socket. The constructor routes the socket's notifications
 * into the Connected and socketOpen_ flags and into the client callbacks; OpenSocket and StartTls
 * bring the link up, and SendCommand, SendRaw, ReadLine and ReadData move the bytes. Each wait is
 * sized from TimeOut and the optional deadline, which Bound sets for one operation and a Transfer
 * pauses while KeepPace measures throughput. Received bytes gather in inbox_ until a read takes
 * them, and each failed read or pace check leaves its reason in loss_ through Lose.
 */
#include "mail/MailConnection.h"

#include "text/AsciiText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace {

// The pace floor: bytes per second of a window, and the shortest window.
constexpr std::uint64_t kFloorBytesPerSecond = 1024;
constexpr std::chrono::milliseconds kMinWindow{10000};

const char* const kCrLf = "\r\n";

}  // namespace

// A null socket is replaced by the default one, so socket_ is never null afterwards. The handlers
// capture this, which is why the destructor empties them.
MailConnection::MailConnection(std::unique_ptr<Socket> socket) : socket_(std::move(socket))
{
    if (!socket_)
        socket_ = MakeDefaultSocket();
    Socket::Events& e = socket_->events;
    e.OnLookup = [this] { if (OnLookup) OnLookup(*this, *socket_); };
    e.OnConnecting = [this] { if (OnConnecting) OnConnecting(*this, *socket_); };
    e.OnConnect = [this] {
        socketOpen_ = true;
        Connected = true;
        if (OnConnect)
            OnConnect(*this);
    };
    e.OnDisconnect = [this] {
        socketOpen_ = false;
        Connected = false;
        Disconnected();
    };
    e.OnError = [this](int code) { SocketFailed(code); };
}

MailConnection::~MailConnection()
{
    // No notifications into a half-destroyed client.
    socket_->events = Socket::Events{};
}

std::optional<MailConnection::TSecurity> MailConnection::ParseSecurity(std::string_view text)
{
    const std::string_view t = ascii::TrimmedView(text);
    if (t.empty() || ascii::EqualsNoCase(t, "none"))
        return TSecurity::None;
    if (ascii::EqualsNoCase(t, "tls"))
        return TSecurity::Tls;
    if (ascii::EqualsNoCase(t, "starttls"))
        return TSecurity::StartTls;
    return std::nullopt;
}

// The "127." prefix counts only for a dotted quad, so "127.example.org" is not loopback.
bool MailConnection::IsLoopbackHost(const std::string& host)
{
    return ascii::EqualsNoCase(host, "localhost") || host == "::1" || (IsIPAddress(host) && host.rfind("127.", 0) == 0);
}

// Past the deadline no handshake is tried and the socket is closed here. Both failure paths mark
// the failure note as a TLS failure.
bool MailConnection::StartTls(std::string& why)
{
    if (DeadlinePassed()) {
        why = "time-out before the TLS handshake";
        NoteTlsFailure();
        CloseSocket();
        return false;
    }
    if (socket_->StartTls({Host, PinnedSha256}, WaitMs(), why))
        return true;
    NoteTlsFailure();
    return false;
}

bool MailConnection::IsIPAddress(const std::string& text)
{
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + (text[i] - '0');
            if (value > 255 || i - start >= 3)
                return false;
            ++i;
        }
        if (i == start)
            return false;
        ++parts;
        if (i == text.size())
            return parts == 4;
        if (text[i] != '.' || parts == 4)
            return false;
        ++i;
    }
}

int MailConnection::PortNumber(int defaultPort) const
{
    int value = 0;
    const char* b = Port.data();
    const char* e = b + Port.size();
    auto [p, ec] = std::from_chars(b, e, value);
    // from_chars takes no blank or plus sign, and the whole text must be read, so "25x", " 25" and
    // "0" all give defaultPort.
    if (ec != std::errc() || p != e || Port.empty() || value < 1 || value > 65535)
        return defaultPort;
    return value;
}

std::uint16_t MailConnection::RoundedPercent(std::uint64_t part, std::uint64_t whole)
{
    std::uint64_t num = part * 100;
    std::uint64_t q = num / whole, r = num % whole;
    // A half is rounded to the even quotient: 1 of 8 is 12.5 and gives 12, while 3 of 8 is 37.5
    // and gives 38.
    if (2 * r > whole || (2 * r == whole && (q & 1)))
        ++q;
    return std::uint16_t(q > 65535 ? 65535 : q);
}

void MailConnection::SetDeadline(Clock::time_point deadline)
{
    hasDeadline_ = true;
    deadlinePaused_ = false;
    deadline_ = deadline;
}

void MailConnection::ClearDeadline()
{
    hasDeadline_ = false;
    deadlinePaused_ = false;
}

// A paused deadline also counts as set, so a Bound made during a transfer leaves it alone. With
// TimeOut 60000 an owning Bound allows 180 s.
MailConnection::Bound::Bound(MailConnection& c) : c_(c), own_(!c.hasDeadline_ && !c.deadlinePaused_)
{
    if (own_)
        c_.SetDeadline(c_.Now() + std::chrono::milliseconds(c_.TimeOut) * kOperationWaits);
}

MailConnection::Bound::~Bound()
{
    if (own_)
        c_.ClearDeadline();
}

unsigned MailConnection::WaitMs() const
{
    if (!hasDeadline_)
        return TimeOut;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Now()).count();
    // Past the deadline this is 0; with 15 s left and TimeOut 60000 it is 15000.
    return unsigned(std::clamp<long long>(left, 0, TimeOut));
}

bool MailConnection::OpenSocket(int defaultPort)
{
    // Buffered bytes, the early flag and both failure records belong to the previous connection,
    // so they are reset before anything can fail.
    inbox_.clear();
    early_ = false;
    openFailure_ = {};
    failure_ = {};
    if (DeadlinePassed()) {
        openFailure_ = {ETIMEDOUT, false, "No answer from the server in time."};
        return false;
    }
    int port = PortNumber(defaultPort);
    try {
        if (IsIPAddress(Host))
            socket_->Open("", Host, port, WaitMs());
        else
            socket_->Open(Host, "", port, WaitMs());
    } catch (const SocketError& e) {
        openFailure_ = {e.Code, e.Lookup, e.what()};
        return false;
    }
    return true;
}

void MailConnection::SendCommand(const std::string& text, const std::string* shown)
{
    std::size_t body = text.size();
    // One trailing CR LF is allowed, so "USER a\r\n" passes. "A\rB\r\n" throws, since its CR at 1
    // lies before the body end at 3. The check comes before the deadline test, so misuse throws
    // even when nothing would be sent.
    if (body >= 2 && text.compare(body - 2, 2, kCrLf) == 0)
        body -= 2;
    if (text.find_first_of("\r\n") < body)
        throw MailUsageError("Line break inside a command.");
    if (DeadlinePassed())
        return;
    if (!inbox_.empty()) {
        early_ = true;
        inbox_.clear();
    }
    socket_->Send(text.data(), text.size(), WaitMs());
    if (OnSendTextToSocket)
        OnSendTextToSocket(*this, shown ? *shown : text);
}

void MailConnection::SendRaw(const char* data, std::size_t count)
{
    for (std::size_t done = 0; done < count;) {
        // While a Transfer runs the deadline is paused and this test does not fire; the pace check
        // after each piece bounds the send instead.
        if (DeadlinePassed())
            FailTransfer(ETIMEDOUT, "No answer from the server in time.");
        std::size_t piece = std::min(kSendPiece, count - done);
        socket_->Send(data + done, piece, WaitMs());
        done += piece;
        if (!KeepPace(piece))
            FailTransfer(loss_.code, loss_.text);
    }
}

void MailConnection::FailTransfer(int code, const char* text)
{
    // The client's error handler runs before the socket closes and before the throw.
    SocketFailed(code);
    CloseSocket();
    throw SocketError(code, text);
}

void MailConnection::StartTransfer()
{
    windowStart_ = Now();
    windowBytes_ = 0;
    if (hasDeadline_) {
        // What was left is kept, clamped at zero, and the deadline is lifted. With 40 s left at
        // the start, 40 s are left again when EndTransfer resumes it, however long the data took.
        pausedLeft_ = std::max(deadline_ - windowStart_, Clock::duration::zero());
        hasDeadline_ = false;
        deadlinePaused_ = true;
    }
}

void MailConnection::EndTransfer()
{
    if (!deadlinePaused_)
        return;
    deadlinePaused_ = false;
    hasDeadline_ = true;
    deadline_ = Now() + pausedLeft_;
}

bool MailConnection::KeepPace(std::size_t moved)
{
    windowBytes_ += moved;
    const auto now = Now();
    // With TimeOut 60000 the window is 60 s. Checked after 61 s, 50000 bytes fail (50000000 < 1024
    // * 61000 = 62464000), while 70000 bytes start a new window.
    const auto window = std::max<std::chrono::milliseconds>(std::chrono::milliseconds(TimeOut), kMinWindow);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart_);
    if (elapsed < window)
        return true;
    // A window checked late (after a long wait) asks for its whole length.
    if (windowBytes_ * 1000 < kFloorBytesPerSecond * std::uint64_t(elapsed.count()))
        return Lose(ETIMEDOUT, "Transfer too slow.");
    windowStart_ = now;
    windowBytes_ = 0;
    return true;
}

// Returns false so a caller can record the loss and fail in one return.
bool MailConnection::Lose(int code, const char* text)
{
    loss_ = {code, text};
    return false;
}

bool MailConnection::Lose(ReceiveStatus status)
{
    switch (status) {
    case ReceiveStatus::NotConnected:
        return Lose(ENOTCONN, "Not connected.");
    case ReceiveStatus::Ended:
        return Lose(ECONNRESET, "Connection closed by the server.");
    case ReceiveStatus::TimedOut:
        return Lose(ETIMEDOUT, "No answer from the server.");
    case ReceiveStatus::Late:
        return Lose(ETIMEDOUT, "No answer from the server in time.");
    case ReceiveStatus::Data:
        break;
    }
    // Data is the only status that is not a loss.
    return true;
}

bool MailConnection::ReadLine(std::string& line, std::size_t maxLine)
{
    if (early_) {
        // A reply sent before its command was read by no one; taking it as
        // the answer would let a server that reads nothing fake a dialogue.
        early_ = false;
        inbox_.clear();
        return Lose(EPROTO, "Reply before the command was sent.");
    }
    std::size_t from = 0;
    for (;;) {
        std::size_t crlf = inbox_.find(kCrLf, from);
        // maxLine counts the bytes before CR LF. With maxLine 4, "ABCD\r\n" is taken whole, and
        // "ABCD\r" (maxLine + 1 bytes) still waits for its LF.
        if (crlf != std::string::npos && crlf <= maxLine) {
            line.assign(inbox_, 0, crlf + 2);
            inbox_.erase(0, crlf + 2);
            return true;
        }
        if (crlf != std::string::npos || inbox_.size() > maxLine + 1)
            return Lose(EMSGSIZE, "Reply line too long.");
        // A CR at the end may meet its LF in the next receive.
        from = inbox_.empty() ? 0 : inbox_.size() - 1;
        ReceiveStatus status = ReceiveInto(inbox_);
        if (status != ReceiveStatus::Data)
            return Lose(status);
    }
}

bool MailConnection::TakeBuffered(std::string& into)
{
    if (inbox_.empty())
        return false;
    into.append(inbox_);
    inbox_.clear();
    return true;
}

bool MailConnection::ReadData(std::string& into)
{
    // Buffered bytes, including those given back by Unread, are handed out before any new receive.
    if (TakeBuffered(into))
        return true;
    ReceiveStatus status = ReceiveInto(into);
    return status == ReceiveStatus::Data || Lose(status);
}

void MailConnection::Unread(std::string_view bytes)
{
    // Inserted at the front, so these bytes come out before anything received after them.
    inbox_.insert(0, bytes);
}

MailConnection::ReceiveStatus MailConnection::ReceiveInto(std::string& into)
{
    if (!socketOpen_)
        return ReceiveStatus::NotConnected;
    if (DeadlinePassed())
        return ReceiveStatus::Late;
    // TimeOut, or the deadline when it comes first, bounds the wait.
    auto until = Now() + std::chrono::milliseconds(TimeOut);
    // deadlineFirst tells a time-out caused by the deadline (Late) from an ordinary one. With
    // TimeOut 60 s and 20 s left, a wait that gets no data reports Late.
    const bool deadlineFirst = hasDeadline_ && deadline_ <= until;
    if (deadlineFirst)
        until = deadline_;
    // Received straight into the caller's text: a large message is copied
    // once, not once per receive.
    const std::size_t old = into.size();
    into.resize(old + kReceiveSize);
    long n;
    try {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Now()).count();
        n = socket_->Receive(into.data() + old, kReceiveSize, unsigned(std::max<long long>(left, 0)));
    } catch (...) {
        // The caller's text gets back its old size, so a throwing receive leaves no unused bytes
        // appended.
        into.resize(old);
        throw;
    }
    // A result at or below zero adds nothing to the text.
    into.resize(old + std::size_t(n > 0 ? n : 0));
    if (n == Socket::kTimedOut)
        return deadlineFirst ? ReceiveStatus::Late : ReceiveStatus::TimedOut;
    return n == 0 ? ReceiveStatus::Ended : ReceiveStatus::Data;
}

void MailConnection::CloseSocket()
{
    socket_->Close();
    // socketOpen_ is left to the disconnect notification, which ReceiveInto relies on.
    Connected = false;
}
