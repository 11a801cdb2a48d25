#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// The HTTP download component of web-mail checks: fetches one address in a
// worker thread while the calling (UI) thread waits in an event-pumping
// loop, then hands the page or the failure to that same calling thread.
// Pages are handed over as text, their bytes as they came.
// Standard C++ only, so the check core and mirla-cli use it without a
// toolkit.
//
// Every fetch is bounded: the connect and total time-outs, at most
// kMaxRedirects redirects, at most MaxSize bytes of page (a larger page is a
// failure, not a cut page). Only http and https are spoken, redirects
// included; certificates and host names are verified against the system's
// CAs (SSL_CERT_FILE / SSL_CERT_DIR honoured).
class THTTPGet {
public:
    static constexpr int kMaxRedirects = 5;
    static constexpr std::size_t kDefaultMaxSize = 4u << 20;

    using TOnDoneString = std::function<void(THTTPGet& Sender, const std::string& Text)>;
    // `Msg` never holds the address: it may carry a password.
    using TOnError = std::function<void(THTTPGet& Sender, const std::string& Msg)>;

    virtual ~THTTPGet() = default;

    std::string URL;
    std::string Agent;
    // False: ask every cache on the way for a fresh page.
    bool UseCache = true;
    int ConnectTimeoutMs = 5000;
    int TotalTimeoutMs = 15000;
    std::size_t MaxSize = kDefaultMaxSize;

    TOnDoneString OnDoneString;
    TOnError OnError;
    // Called again and again while the worker runs (timers and input go on).
    std::function<void()> PumpEvents;

    // Fetches URL; returns once the worker has ended (or Abort was called),
    // after OnDoneString or OnError has run. A call made while a fetch runs
    // (from inside PumpEvents) fails at once.
    virtual void GetString() = 0;
    // Ends a running fetch at once (the program is ending); it reports a
    // failure. Without a running fetch it does nothing.
    virtual void Abort() = 0;
    virtual bool Busy() const = 0;
};

// libcurl in a worker thread.
std::unique_ptr<THTTPGet> CreateHTTPGet();
