// The proxy address and credentials, combined from the command line and the configuration file.
#pragma once

#include <optional>
#include <string>

namespace korvex {

class options_cli;

// "host:port", or nothing when neither is set; throws options_cli::invalid_proxy_settings when
// only one of the two is.
std::optional<std::string> resolve_proxy_url(const options_cli& settings);
// "user:password", or nothing; an encrypted password is checked for length and decrypted.
std::optional<std::string> resolve_proxy_credentials(const options_cli& settings);

}  // namespace korvex
