// Throw-away certificates for loopback HTTPS servers in tests: self-signed, or signed by a test
// certificate authority as a company CA would sign its servers' certificates.
#pragma once

#include <string>

namespace korvex::test {

struct tls_files {
    std::string key_path;   // PEM private key
    std::string cert_path;  // PEM certificate for CN and IP 127.0.0.1, valid for one day
    // With a test CA: its PEM certificate, and a directory holding it under its hashed name
    // (what CURLOPT_CAPATH and "openssl rehash" expect). Empty for a self-signed certificate.
    std::string ca_path;
    std::string ca_dir;
};

// Generates a fresh key pair and a self-signed certificate into `directory`.
// Throws std::runtime_error when OpenSSL fails.
tls_files make_self_signed_certificate(const std::string& directory);

// Generates a test CA and a server certificate that it signs into `directory`.
tls_files make_ca_signed_certificate(const std::string& directory);

}  // namespace korvex::test
