#pragma once

// SHA-256 (FIPS 180-4), for fingerprints of attachment bodies.

#include <cstdint>
#include <string>
#include <string_view>

class TSha256 {
public:
    TSha256();
    void Update(const void* data, std::size_t count);
    void Update(std::string_view s) { Update(s.data(), s.size()); }
    std::string HexDigest();   // lower-case hex; ends the computation

private:
    void Block(const unsigned char* p);
    std::uint32_t h_[8];
    unsigned char buf_[64];
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
};

std::string Sha256Hex(std::string_view bytes);
