// Protection of proxy passwords for the configuration file.
#pragma once

#include <string>

namespace korvex {

// The --password action: prints "cli_proxy_secure_pass=" and the encrypted password.
void print_secure_pass_line(const std::string& password);
// The encrypted text of a password: upper-case hexadecimal of the padding header and the blocks.
std::string encrypt_proxy_password(const std::string& password);
// The plain password of an encrypted text (length mod 32 must be 2; the caller checks).
// crypto_failed_exception when the header announces more padding than there are bytes.
std::string decrypt_proxy_password(const std::string& text);

}  // namespace korvex
