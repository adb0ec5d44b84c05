// The syntax of an account token, shared by the client that sends it and the server that stores it.
#pragma once

#include <string_view>

namespace korvex {

// Exactly ten ASCII letters or digits: both ends reject anything else, so a token never needs
// escaping in a form, a log line or a configuration file.
bool is_valid_token(std::string_view text);

}  // namespace korvex
