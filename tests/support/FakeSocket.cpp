/*
 * Implements the scripted socket. Serve calls queue steps, Receive takes them from the front, and
 * each open, send, receive, TLS attempt and close is appended to log. A private clock now_ moves
 * only by simulated waits, so time-out tests run without real delays apart from a short sleep on
 * silence. Failures go through Fail, which logs, calls OnError, closes and throws SocketError, so
 * OnDisconnect fires before the exception reaches the client.
 */
#include "FakeSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

FakeSocket& FakeSocket::Serve(const std::string& chunk)
{
    script_.push_back({Kind::Chunk, chunk});
    return *this;
}

FakeSocket& FakeSocket::ServeClose()
{
    script_.push_back({Kind::Close, {}});
    return *this;
}

FakeSocket& FakeSocket::ServeSilence()
{
    script_.push_back({Kind::Silence, {}});
    return *this;
}

FakeSocket& FakeSocket::ServeError(int code)
{
    script_.push_back({Kind::Error, {}, code});
    return *this;
}

std::vector<std::string> FakeSocket::Commands() const
{
    std::vector<std::string> out;
    for (const std::string& e : log)
        if (e.rfind("C: ", 0) == 0)
            out.push_back(e.substr(3));
    return out;
}

void FakeSocket::Open(const std::string& hostName, const std::string& address, int port,
                      unsigned timeoutMs)
{
    lastTimeOut = timeoutMs;
    // A pending silence is dropped, so a client that reconnects after a silent server reaches the
    // next scripted step.
    DropSilence();
    openedHost = hostName;
    openedAddress = address;
    openedPort = port;
    tlsTried_ = false;
    log.push_back("open " + hostName + "|" + address + "|" + std::to_string(port));
    // OnLookup fires only when a host name is given.
    if (!hostName.empty() && events.OnLookup)
        events.OnLookup();
    // failOpen works once: it is cleared before the throw, so the next open succeeds; the socket
    // stays closed and OnConnecting never fires.
    if (failOpen) {
        int code = failOpen;
        failOpen = 0;
        throw SocketError(code, "fake open failure");
    }
    if (events.OnConnecting)
        events.OnConnecting();
    open_ = true;
    if (events.OnConnect)
        events.OnConnect();
}

std::size_t FakeSocket::Send(const char* data, std::size_t count, unsigned timeoutMs)
{
    lastTimeOut = timeoutMs;
    // On a closed socket a send returns 0 without being counted or logged.
    if (!open_)
        return 0;
    ++sends;
    // sends is 1-based here: with failSendFrom 3, the third send and every later one fail.
    if (failSendFrom && sends >= failSendFrom)
        Fail(sendErrorCode);
    if (sendBytesPerSecond) {
        // For example, 500 bytes at 1000 bytes per second take 500 ms; with a 300 ms time-out the
        // clock moves 300 ms and the send fails unrecorded.
        auto takes = std::chrono::milliseconds(count * 1000 / sendBytesPerSecond);
        if (takes > std::chrono::milliseconds(timeoutMs)) {
            now_ += std::chrono::milliseconds(timeoutMs);
            Fail(ETIMEDOUT);
        }
        now_ += takes;
    }
    std::string bytes(data, count);
    sent += bytes;
    log.push_back("C: " + bytes);
    return count;
}

long FakeSocket::Receive(char* buffer, std::size_t maximum, unsigned timeoutMs)
{
    lastTimeOut = timeoutMs;
    if (!open_)
        return 0;
    ++receives;
    // An empty script behaves as a silent server.
    if (script_.empty() || script_.front().kind == Kind::Silence) {
        // Silence lasts until the client gives up (closes or reconnects);
        // a little real time passes so the client's clock moves on.
        log.push_back("timeout");
        now_ += std::chrono::milliseconds(timeoutMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5u)));
        return kTimedOut;
    }
    Step& step = script_.front();
    // Waits add up in waited_ across timed-out receives. With chunkDelay 250 and time-out 100, two
    // receives time out, and the third moves the clock 50 ms and delivers.
    if (step.kind == Kind::Chunk && chunkDelay.count() > 0) {
        auto wait = std::chrono::milliseconds(timeoutMs);
        if (waited_ + wait < chunkDelay) {
            waited_ += wait;
            now_ += wait;
            return kTimedOut;
        }
        now_ += chunkDelay - waited_;
        waited_ = std::chrono::milliseconds(0);
    }
    switch (step.kind) {
    case Kind::Chunk: {
        std::size_t n = std::min(maximum, step.data.size());
        std::memcpy(buffer, step.data.data(), n);
        log.push_back("S: " + step.data.substr(0, n));
        // A partial read leaves the rest at the front; with chunkDelay set, it waits a full delay
        // again.
        if (n == step.data.size())
            script_.pop_front();
        else
            step.data.erase(0, n);
        return long(n);
    }
    // The close step reads as end of stream: 0 is returned after the socket closes.
    case Kind::Close:
        script_.pop_front();
        log.push_back("peer-close");
        Close();
        return 0;
    case Kind::Silence:
        return kTimedOut;
    case Kind::Error: {
        int code = step.code;
        // The step is removed before Fail throws, so it fails one receive only.
        script_.pop_front();
        Fail(code);
    }
    }
    return 0;
}

bool FakeSocket::StartTls(const TlsOptions& options, unsigned timeoutMs, std::string& why)
{
    lastTimeOut = timeoutMs;
    if (!open_) {
        why = "not connected";
        return false;
    }
    log.push_back("tls " + options.hostName + " " + options.pinnedSha256);
    // Set before the outcome is known, so LastPeerCertificate reports the certificate after a
    // failed handshake too.
    tlsTried_ = true;
    if (!tlsResult) {
        why = tlsWhy;
        Close();
        return false;
    }
    tls_ = true;
    return true;
}

void FakeSocket::DropSilence()
{
    if (!script_.empty() && script_.front().kind == Kind::Silence)
        script_.pop_front();
}

void FakeSocket::Close()
{
    // A second Close only drops silence; it neither logs nor signals again.
    DropSilence();
    if (!open_)
        return;
    open_ = false;
    tls_ = false;
    log.push_back("close");
    if (events.OnDisconnect)
        events.OnDisconnect();
}

void FakeSocket::Fail(int code)
{
    log.push_back("error " + std::to_string(code));
    if (events.OnError)
        events.OnError(code);
    Close();
    throw SocketError(code, "fake socket failure");
}
