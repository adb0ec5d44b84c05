// Form bodies as the client posts them and the servers read them.
#include "common/form_codec.h"

#include "common/text_utils.h"

#include <algorithm>

namespace korvex {

// Each byte outside A to Z, a to z, 0 to 9 and "-._~" becomes "%" and two upper-case digits, high
// nibble first. The cast to unsigned char lets bytes above 0x7F index the digit table, so UTF-8
// "é" (C3 A9) gives "%C3%A9" and "a b" gives "a%20b".
std::string escape_form_value(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += digits[byte >> 4];
            escaped += digits[byte & 0x0F];
        }
    }
    return escaped;
}

std::string percent_decode(std::string_view text) {
    using text_utils::hex_digit_value;
    std::string decoded;
    decoded.reserve(text.size());
    // A "%" followed by two hex digits of either case becomes one byte, and the loop then skips
    // both digits, so "a%2Fb" gives "a/b". A "%" without two digits after it, as in "50%x", is
    // copied as it stands.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
            hex_digit_value(text[i + 2]) >= 0) {
            decoded +=
                static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The loop also runs when start equals the size, which emits the item after a trailing comma:
    // "" gives one empty item, "a," gives "a" and "", and "a,,b" gives "a", "", "b".
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The body is split on raw "&" and "=" before decoding, so an escaped "%26" or "%3D" stays inside
// its value. Empty pairs, as in "a=1&&b", are skipped, a name without "=" gets an empty value, and
// repeated names are all kept in order.
form_body::form_body(std::string_view body) {
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos) {
                fields_.emplace_back(percent_decode(pair), std::string());
            } else {
                fields_.emplace_back(percent_decode(pair.substr(0, equals)),
                                     percent_decode(pair.substr(equals + 1)));
            }
        }
        start = end + 1;
    }
}

std::optional<std::string> form_body::get(std::string_view name) const {
    for (const auto& [key, value] : fields_) {
        if (key == name) return value;
    }
    return std::nullopt;
}

}  // namespace korvex
