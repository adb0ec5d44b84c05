// Throw-away self-signed and CA-signed certificates for loopback HTTPS servers in tests.
#include "support/tls_cert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace korvex::test {

namespace {

// These deleters let unique_ptr free the OpenSSL objects and close the file on every path,
// including when require throws partway through building a certificate.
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

// Without `issuer`, the certificate is its own issuer, as in the self-signed case. The issuer is
// needed for an authority key identifier, which is read from the issuer's subject key identifier,
// so the CA must get that extension before the leaf asks for "keyid".
void add_extension(X509* cert, int nid, const char* value, X509* issuer = nullptr) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
    // X509_add_ext stores a copy, so the extension built here is freed when `ext` goes out of
    // scope.
    const std::unique_ptr<X509_EXTENSION, ext_free> ext(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

std::unique_ptr<std::FILE, file_close> open_for_writing(const std::string& path) {
    // Mode "w" truncates any file already at `path`.
    std::unique_ptr<std::FILE, file_close> file(std::fopen(path.c_str(), "w"));
    require(file != nullptr, "cannot write PEM file");
    return file;
}

// A certificate for `common_name` holding `key`, valid for one day, not yet signed.
std::unique_ptr<X509, x509_free> new_certificate(EVP_PKEY* key, const char* common_name,
                                                 long serial) {
    std::unique_ptr<X509, x509_free> cert(X509_new());
    require(cert != nullptr, "X509_new");
    // Version field 2 denotes X.509 v3, the version that can carry extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // notBefore lies 60 s in the past so that a small clock difference does not make a fresh
    // certificate not yet valid; notAfter lies one day ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 60 * 60);
    require(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509_NAME* const name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    return cert;
}

// An EC key is generated in microseconds; an RSA key would slow every HTTPS test down.
std::unique_ptr<EVP_PKEY, pkey_free> new_key() {
    // Generates a P-256 elliptic-curve key through OpenSSL's EVP_EC_gen.
    std::unique_ptr<EVP_PKEY, pkey_free> key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    return key;
}

void write_key(const std::string& path, EVP_PKEY* key) {
    const auto out = open_for_writing(path);
    // With no cipher and no password, the key is written unencrypted, so the server loads it
    // without a passphrase.
    require(PEM_write_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "writing key");
}

void write_certificate(const std::string& path, X509* cert) {
    const auto out = open_for_writing(path);
    require(PEM_write_X509(out.get(), cert) == 1, "writing certificate");
}

}  // namespace

tls_files make_self_signed_certificate(const std::string& directory) {
    const auto key = new_key();
    const auto cert = new_certificate(key.get(), "127.0.0.1", 1);
    // Setting the issuer to its own subject and signing with its own key makes the certificate
    // self-signed.
    require(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1, "issuer");
    add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

    tls_files files{directory + "/key.pem", directory + "/cert.pem", {}, {}};
    write_key(files.key_path, key.get());
    write_certificate(files.cert_path, cert.get());
    return files;
}

tls_files make_ca_signed_certificate(const std::string& directory) {
    const auto ca_key = new_key();
    // The CA and the server certificate get serials 1 and 2, so no two certificates from this
    // issuer share a serial.
    const auto ca = new_certificate(ca_key.get(), "korvex test CA", 1);
    require(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "CA issuer");
    // CA:TRUE and keyCertSign let a verifier accept this certificate as an issuer. The "hash"
    // subject key identifier must be added before the leaf's authority key identifier reads it
    // through `ca`.
    add_extension(ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca.get(), NID_subject_key_identifier, "hash");
    require(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "signing the CA");

    const auto key = new_key();
    const auto cert = new_certificate(key.get(), "127.0.0.1", 2);
    // The issuer name is the CA's subject, and the signature comes from the CA key, so the chain
    // verifies against ca.pem.
    require(X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(cert.get(), NID_basic_constraints, "CA:FALSE");
    add_extension(cert.get(), NID_authority_key_identifier, "keyid", ca.get());
    require(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "signing");

    tls_files files{directory + "/key.pem", directory + "/cert.pem", directory + "/ca.pem",
                    directory + "/ca-dir"};
    write_key(files.key_path, key.get());
    write_certificate(files.cert_path, cert.get());
    write_certificate(files.ca_path, ca.get());
    // mkdir fails when the directory already exists, so each `directory` can take this call only
    // once.
    require(mkdir(files.ca_dir.c_str(), 0700) == 0, "CA directory");
    // The name is eight hex digits plus ".0" and the terminator, 11 bytes in all, which fits in
    // 16; ".0" marks the first certificate with that subject-name hash.
    char hashed[16];
    std::snprintf(hashed, sizeof hashed, "%08lx.0", X509_subject_name_hash(ca.get()));
    write_certificate(files.ca_dir + "/" + hashed, ca.get());
    return files;
}

}  // namespace korvex::test
