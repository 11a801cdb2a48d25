#include "mail/MailConnection.h"

#include "text/AsciiText.h"

#include <algorithm>
#include <charconv>
#include <chrono>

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
    if (ec != std::errc() || p != e || Port.empty() || value < 1 || value > 65535)
        return defaultPort;
    return value;
}

std::uint16_t MailConnection::RoundedPercent(std::uint64_t part, std::uint64_t whole)
{
    std::uint64_t num = part * 100;
    std::uint64_t q = num / whole, r = num % whole;
    if (2 * r > whole || (2 * r == whole && (q & 1)))
        ++q;
    return std::uint16_t(q > 65535 ? 65535 : q);
}

bool MailConnection::OpenSocket(int defaultPort)
{
    int port = PortNumber(defaultPort);
    try {
        if (IsIPAddress(Host))
            socket_->Open("", Host, port, TimeOut);
        else
            socket_->Open(Host, "", port, TimeOut);
    } catch (const SocketError&) {
        return false;
    }
    return true;
}

void MailConnection::SendCommand(const std::string& text, const std::string* shown)
{
    std::size_t body = text.size();
    if (body >= 2 && text.compare(body - 2, 2, "\r\n") == 0)
        body -= 2;
    if (text.find_first_of("\r\n") < body)
        throw MailUsageError("Line break inside a command.");
    Pump();
    socket_->Send(text.data(), text.size(), TimeOut);
    if (OnSendTextToSocket)
        OnSendTextToSocket(*this, shown ? *shown : text);
}

void MailConnection::SendRaw(const char* data, std::size_t count)
{
    socket_->Send(data, count, TimeOut);
}

MailConnection::ReceiveStatus MailConnection::ReceiveChunk(std::string& chunk)
{
    chunk.clear();
    if (!socketOpen_)
        return ReceiveStatus::NotConnected;
    char buffer[kReceiveSize];
    // The wait is cut into slices with the event pump between them, so the
    // user interface stays alive while a server is slow; TimeOut bounds the
    // whole wait.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(TimeOut);
    long n;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0)
            left = 0;
        unsigned wait = PumpEvents ? unsigned(std::min<long long>(left, kPumpSliceMs)) : unsigned(left);
        n = socket_->Receive(buffer, sizeof buffer, wait);
        if (n != Socket::kTimedOut || Clock::now() >= deadline)
            break;
        Pump();
        // A handler run by the pump may have ended the session.
        if (!socketOpen_)
            return ReceiveStatus::Ended;
    }
    if (n > 0)
        chunk.assign(buffer, std::size_t(n));
    if (n == Socket::kTimedOut)
        return ReceiveStatus::TimedOut;
    return n == 0 ? ReceiveStatus::Ended : ReceiveStatus::Data;
}

void MailConnection::CloseSocket()
{
    socket_->Close();
    Connected = false;
}
