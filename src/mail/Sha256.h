#pragma once

// SHA-256, for fingerprints of attachment bodies.

#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;
    void Update(const void* data, std::size_t count);
    void Update(std::string_view s) { Update(s.data(), s.size()); }
    std::string HexDigest();   // lower-case hex; ends the computation

private:
    evp_md_ctx_st* ctx_;
};

std::string Sha256Hex(std::string_view bytes);
