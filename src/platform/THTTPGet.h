#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// The HTTP download component of web-mail checks: fetches one address in a
// worker thread and hands the page or the failure to the calling thread
// through Post, a queued event there; the calling thread never waits.
// Without Post (a command that has nothing else to do meanwhile) the fetch
// is waited for, and the result runs before GetString returns.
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
    // Runs the result on the caller's thread (as a queued event there).
    // Safe to call from any thread. A result still on its way when the
    // component is destroyed is dropped.
    std::function<void(std::function<void()>)> Post;

    // Starts fetching URL. With Post it returns at once and OnDoneString or
    // OnError runs later through Post; without, it returns once either has
    // run. A call made while a fetch runs fails at once (OnError, before
    // it returns), the running one going on.
    virtual void GetString() = 0;
    // Ends a running fetch at once (its result is the failure "aborted").
    // Without a running fetch it does nothing.
    virtual void Abort() = 0;
    // From GetString until its result has run.
    virtual bool Busy() const = 0;
};

// libcurl in a worker thread.
std::unique_ptr<THTTPGet> CreateHTTPGet();
