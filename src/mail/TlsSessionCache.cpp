/*
 * Keeps OpenSSL sessions in a vector ordered oldest first, guarded by one mutex. Put adds or
 * replaces a session, Take hands one out, and Forget drops one. Every stored entry owns one
 * reference, which the cache frees on removal or destruction.
 */
#include "mail/TlsSessionCache.h"

#include <algorithm>

#include <openssl/ssl.h>

TlsSessionCache& TlsSessionCache::Shared()
{
    static TlsSessionCache cache;
    return cache;
}

// A capacity of zero is raised to one, so Put always has room for the newest session.
TlsSessionCache::TlsSessionCache(std::size_t capacity) : capacity_(capacity ? capacity : 1)
{
    // OpenSSL cleans up at exit; started first, it ends after this cache
    // has freed its sessions.
    OPENSSL_init_ssl(0, nullptr);
}

TlsSessionCache::~TlsSessionCache()
{
    for (Entry& e : entries_)
        SSL_SESSION_free(e.session);
}

void TlsSessionCache::Put(const std::string& key, SSL_SESSION* session)
{
    if (!session || SSL_SESSION_is_resumable(session) != 1)
        return;
    // This reference becomes the new entry's own.
    SSL_SESSION_up_ref(session);
    std::lock_guard<std::mutex> lock(mutex_);
    auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    // A replaced key is added again at the back, so it counts as newest: with capacity 2, putting
    // A, B, A, C leaves A and C.
    if (same != entries_.end()) {
        SSL_SESSION_free(same->session);
        entries_.erase(same);
    } else if (entries_.size() >= capacity_) {
        SSL_SESSION_free(entries_.front().session);
        entries_.erase(entries_.begin());
    }
    entries_.push_back({key, session});
}

SSL_SESSION* TlsSessionCache::Take(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    if (it == entries_.end())
        return nullptr;
    SSL_SESSION* session = it->session;
    // For TLS 1.2 the caller gets an extra reference while the entry keeps its own.
    if (SSL_SESSION_get_protocol_version(session) >= TLS1_3_VERSION)
        entries_.erase(it);  // our reference goes to the caller
    else
        SSL_SESSION_up_ref(session);
    return session;
}

void TlsSessionCache::Forget(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    if (it == entries_.end())
        return;
    SSL_SESSION_free(it->session);
    entries_.erase(it);
}

std::size_t TlsSessionCache::Size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}
