#pragma once

#include "TestServers.h"

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

// Certificates made for one test run: a CA and server certificates it
// signs, all sharing one server key, written as PEM files so that real
// servers can use them and SSL_CERT_FILE can point at the CA.
namespace mirla::test {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// The certificate's SHA-256 fingerprint as `openssl x509 -fingerprint`
// prints it (upper case, colons) or as plain lower-case hex.
std::string Fingerprint(X509* cert, bool colons);

class TestPki {
public:
    TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    EVP_PKEY* ServerKey() const { return serverKey_.get(); }
    X509* Local() const { return local_.get(); }      // localhost and 127.0.0.1
    X509* Other() const { return other_.get(); }      // mail.example.org only
    X509* Expired() const { return expired_.get(); }  // localhost, ended an hour ago

    const std::string& Folder() const { return dir_.Path(); }
    std::string CaFile() const { return Folder() + "/ca.pem"; }
    std::string LocalFile() const { return Folder() + "/local.pem"; }
    std::string KeyFile() const { return Folder() + "/server.key"; }

    // Points OpenSSL's default trust at the test CA, or at nothing at all;
    // the system's CAs stay out either way, so verdicts do not depend on
    // the machine. Child processes inherit the choice.
    void TrustCa(bool trust) const;
    static void ForgetTrust();

private:
    TempDir dir_;
    Key caKey_, serverKey_;
    Cert ca_, local_, other_, expired_;
};

}  // namespace mirla::test
