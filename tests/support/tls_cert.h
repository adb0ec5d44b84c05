// A throw-away self-signed certificate for loopback HTTPS servers in tests.
#pragma once

#include <string>

namespace korvex::test {

struct tls_files {
    std::string key_path;   // PEM private key
    std::string cert_path;  // PEM certificate for CN and IP 127.0.0.1, valid for one day
};

// Generates a fresh key pair and a self-signed certificate into `directory`.
// Throws std::runtime_error when OpenSSL fails.
tls_files make_self_signed_certificate(const std::string& directory);

}  // namespace korvex::test
