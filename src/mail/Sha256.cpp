/*
 * Computes SHA-256 through OpenSSL's EVP interface, either step by step with TSha256 (the
 * constructor starts the digest, Update feeds bytes, HexDigest finishes it) or in one call with
 * Sha256Hex; both render the digest as lower-case hex.
 */
#include "mail/Sha256.h"

#include <openssl/evp.h>

namespace {

std::string Hex(const unsigned char* md, unsigned len)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned i = 0; i < len; ++i) {
        // Each byte gives two digits, high nibble first: 0xA7 becomes "a7".
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

}  // namespace

TSha256::TSha256() : ctx_(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
}

TSha256::~TSha256()
{
    EVP_MD_CTX_free(ctx_);
}

void TSha256::Update(const void* data, std::size_t count)
{
    EVP_DigestUpdate(ctx_, data, count);
}

std::string TSha256::HexDigest()
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx_, md, &len);
    return Hex(md, len);
}

std::string Sha256Hex(std::string_view bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    return Hex(md, len);
}
