/*
 * Generates a throwaway PKI on construction: a P-256 key for the CA, one P-256 key shared by every
 * server certificate, a self-signed CA, and three certificates it signs (localhost, another host
 * name, and one already expired). The CA, the localhost certificate and the server key are then
 * written as PEM files in a temporary folder. MakeCert builds each certificate and AddExtension
 * attaches its extensions. TrustCa and ForgetTrust steer OpenSSL's default trust through
 * environment variables.
 */
#include "TestPki.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

namespace mirla::test {

namespace {

// Builds the extension from OpenSSL's config syntax, with issuer and subject set in the context so
// that values referring to either can resolve; the local copy is freed after X509_add_ext has
// added it.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error(std::string("bad certificate extension ") + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate valid from `fromSeconds` to `toSeconds` around now;
// self-signed when no issuer is given.
Cert MakeCert(EVP_PKEY* key, const char* commonName, const char* altNames, X509* issuer, EVP_PKEY* issuerKey,
              long fromSeconds, long toSeconds, bool isCa)
{
    // A static counter gives each certificate of the run its own serial number, starting at 1.
    static long serial = 1;
    Cert cert(X509_new());
    // Version value 2 means X.509 v3, the version that carries extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Offsets in seconds from now: -3600 to 86400 means an hour ago to a day ahead, while the
    // expired certificate uses -7200 to -3600 and so ended an hour ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), toSeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    // Self-signed when issuer is null: the issuer name and extension context come from the
    // certificate itself, and it is signed with its own key.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    // The CA gets critical basic constraints and key usage; server certificates get only subject
    // alternative names, which carry the host names and addresses they are valid for.
    if (isCa) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    }
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

template <typename Write>
void WritePem(const std::string& path, Write write)
{
    // Throws when the file cannot be opened or when `write` returns false.
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f || !write(f))
        throw std::runtime_error("cannot write " + path);
    std::fclose(f);
    // Servers that drop privileges read these as another user.
    ::chmod(path.c_str(), 0644);
}

}  // namespace

// With colons, each SHA-256 byte becomes two upper-case hex digits and the pairs are joined by
// ':', so 32 bytes give 95 characters; without colons the result is 64 lower-case digits.
std::string Fingerprint(X509* cert, bool colons)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    X509_digest(cert, EVP_sha256(), md, &len);
    std::string out;
    char two[3];
    for (unsigned i = 0; i < len; ++i) {
        if (colons && i)
            out += ':';
        std::snprintf(two, sizeof two, colons ? "%02X" : "%02x", md[i]);
        out += two;
    }
    return out;
}

// The folder is made readable by all, and nocerts is created empty so that TrustCa can point
// SSL_CERT_DIR at a directory holding no certificates.
TestPki::TestPki() : dir_("mirla-pki")
{
    ::chmod(dir_.Path().c_str(), 0755);
    std::filesystem::create_directories(Folder() + "/nocerts");
    caKey_.reset(EVP_EC_gen("P-256"));
    serverKey_.reset(EVP_EC_gen("P-256"));
    ca_ = MakeCert(caKey_.get(), "Mirla Test CA", nullptr, nullptr, nullptr, -3600, 86400, true);
    local_ = MakeCert(serverKey_.get(), "localhost", "DNS:localhost,IP:127.0.0.1", ca_.get(), caKey_.get(), -3600,
                      86400, false);
    other_ = MakeCert(serverKey_.get(), "mail.example.org", "DNS:mail.example.org", ca_.get(), caKey_.get(), -3600,
                      86400, false);
    expired_ = MakeCert(serverKey_.get(), "localhost", "DNS:localhost,IP:127.0.0.1", ca_.get(), caKey_.get(), -7200,
                        -3600, false);
    WritePem(CaFile(), [&](FILE* f) { return PEM_write_X509(f, ca_.get()) == 1; });
    WritePem(LocalFile(), [&](FILE* f) { return PEM_write_X509(f, local_.get()) == 1; });
    WritePem(KeyFile(), [&](FILE* f) {
        return PEM_write_PrivateKey(f, serverKey_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
}

// When trust is false, SSL_CERT_FILE names a file that is never written, so no CA is trusted;
// SSL_CERT_DIR always names the empty nocerts folder.
void TestPki::TrustCa(bool trust) const
{
    ::setenv("SSL_CERT_FILE", (trust ? CaFile() : Folder() + "/missing.pem").c_str(), 1);
    ::setenv("SSL_CERT_DIR", (Folder() + "/nocerts").c_str(), 1);
}

// Removes both variables, so OpenSSL falls back to its built-in trust locations.
void TestPki::ForgetTrust()
{
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
}

}  // namespace mirla::test
