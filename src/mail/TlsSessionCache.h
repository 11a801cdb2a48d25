#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

struct ssl_session_st;

// TLS sessions the client may offer again, one per key, for the whole
// process and every thread in it. A resumed handshake saves the server's
// certificate, key exchange and a round trip's worth of work; what the key
// must hold for that to be safe is the caller's business (see PosixSocket).
// Bounded: when full, the entry stored longest ago makes room.
class TlsSessionCache {
public:
    static TlsSessionCache& Shared();

    explicit TlsSessionCache(std::size_t capacity = 32);
    ~TlsSessionCache();
    TlsSessionCache(const TlsSessionCache&) = delete;
    TlsSessionCache& operator=(const TlsSessionCache&) = delete;

    // Keeps `session` (with a reference of its own) as the key's, replacing
    // any earlier one; a session that cannot be resumed is not kept.
    void Put(const std::string& key, ssl_session_st* session);
    // The key's session with a reference the caller frees, or null. A TLS 1.3
    // session leaves the cache: its ticket is meant for one use, and the
    // connection that resumes it receives new ones. A TLS 1.2 session stays
    // until replaced or forgotten.
    ssl_session_st* Take(const std::string& key);
    void Forget(const std::string& key);
    std::size_t Size() const;

private:
    struct Entry {
        std::string key;
        ssl_session_st* session;
    };

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;  // oldest first
    std::size_t capacity_;
};
