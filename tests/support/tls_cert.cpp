// A throw-away self-signed certificate for loopback HTTPS servers in tests.
#include "support/tls_cert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace korvex::test {

namespace {

struct pkey_free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct x509_free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct ext_free {
    void operator()(X509_EXTENSION* ext) const { X509_EXTENSION_free(ext); }
};
struct file_close {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("tls certificate: ") + what);
}

void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    const std::unique_ptr<X509_EXTENSION, ext_free> ext(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

std::unique_ptr<std::FILE, file_close> open_for_writing(const std::string& path) {
    std::unique_ptr<std::FILE, file_close> file(std::fopen(path.c_str(), "w"));
    require(file != nullptr, "cannot write PEM file");
    return file;
}

}  // namespace

tls_files make_self_signed_certificate(const std::string& directory) {
    // An EC key is generated in microseconds; an RSA key would slow every HTTPS test down.
    const std::unique_ptr<EVP_PKEY, pkey_free> key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");

    const std::unique_ptr<X509, x509_free> cert(X509_new());
    require(cert != nullptr, "X509_new");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 60 * 60);
    require(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
    X509_NAME* const name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    require(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
    add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

    tls_files files{directory + "/key.pem", directory + "/cert.pem"};
    {
        const auto out = open_for_writing(files.key_path);
        require(
            PEM_write_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "writing key");
    }
    {
        const auto out = open_for_writing(files.cert_path);
        require(PEM_write_X509(out.get(), cert.get()) == 1, "writing certificate");
    }
    return files;
}

}  // namespace korvex::test
