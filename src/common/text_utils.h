// Small text helpers shared by several layers: hexadecimal and masking of secrets for logs.
#pragma once

#include "common/bytes.h"

#include <exception>
#include <string>
#include <string_view>

namespace korvex::text_utils {

class invalid_hex_char_exception : public std::exception {
  public:
    const char* what() const noexcept override { return "invalid hex char"; }
};

// The value of a hexadecimal digit of either case, or -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each pair of digits gives one byte, high digit first; both cases accepted.
byte_vector from_hex(std::string_view text);

// Lower- or upper-case hexadecimal of the bytes, high digit first.
std::string to_hex(const std::uint8_t* data, std::size_t size, bool upper_case = false);
inline std::string to_hex(const byte_vector& bytes, bool upper_case = false) {
    return to_hex(bytes.data(), bytes.size(), upper_case);
}

// A token as it may appear in a log line: its first two characters and eight stars.
std::string mask_token(std::string_view token);

// A URL or host entry with the password of any "user:password@" part replaced by stars.
std::string mask_url_credentials(std::string_view url);

// The text with every control character written as "\xNN" (C0 controls and DEL) or "\u00NN"
// (C1 controls in UTF-8), so that text from outside, shown on a terminal, cannot steer it.
std::string terminal_safe(std::string_view text);

}  // namespace korvex::text_utils
