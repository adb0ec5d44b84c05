// Hexadecimal conversion and log masking.
#include "common/text_utils.h"

namespace korvex::text_utils {

namespace {

// Any character that is not a hex digit raises invalid_hex_char_exception, so from_hex stops at
// the first bad character.
int hex_value(char c) {
    const int value = hex_digit_value(c);
    if (value < 0) throw invalid_hex_char_exception();
    return value;
}

}  // namespace

byte_vector from_hex(std::string_view text) {
    byte_vector bytes;
    bytes.reserve(text.size() / 2);
    // Each pair of digits makes one byte, high digit first: "0aFF" gives 0x0A, 0xFF.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(hex_value(text[i]) << 4 | hex_value(text[i + 1])));
    }
    return bytes;
}

// The string is sized up front, and each byte fills two slots from its nibbles: 0xAB gives "ab",
// or "AB" with upper_case.
std::string to_hex(const std::uint8_t* data, std::size_t size, bool upper_case) {
    const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        text[2 * i] = digits[data[i] >> 4];
        text[2 * i + 1] = digits[data[i] & 0x0F];
    }
    return text;
}

// At most two characters are kept, followed by a fixed eight stars, so the token's length is not
// shown.
std::string mask_token(std::string_view token) {
    return std::string(token.substr(0, 2)) + "********";
}

std::string mask_url_credentials(std::string_view url) {
    const auto scheme = url.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::string_view authority = url.substr(0, url.find_first_of("/?#", start));
    // The last "@" ends the credentials: a password typed with a raw "@" is hidden whole.
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos || at < start) return std::string(url);
    const auto colon = authority.find(':', start);
    if (colon > at) return std::string(url);
    std::string masked(url.substr(0, colon + 1));
    masked += "********";
    masked += url.substr(at);
    return masked;
}

std::string terminal_safe(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c < 0x20 || c == 0x7f) {
            safe += "\\x";
            safe += digits[c >> 4];
            safe += digits[c & 15];
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
            safe += "\\u00";
            safe += digits[next >> 4];
            safe += digits[next & 15];
            ++i;
        } else {
            safe += static_cast<char>(c);
        }
    }
    return safe;
}

}  // namespace korvex::text_utils
