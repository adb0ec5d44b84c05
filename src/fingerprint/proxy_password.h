// Protection of proxy passwords for the configuration file.
#pragma once

#include <string>

namespace korvex {

class options_cli;

// The --password action: prints "cli_proxy_secure_pass=" and the encrypted password.
void encrypt_proxy_password(const options_cli& settings);
// The plain password of an encrypted text (length mod 32 must be 2; the caller checks).
std::string decrypt_proxy_password(const std::string& text);

}  // namespace korvex
