// Checks and escapes for text that comes from outside.
#include "server/request_hygiene.h"

#include <fmt/core.h>

#include <cstdint>

namespace korvex::server {

namespace {

// The length of the well-formed UTF-8 sequence at `at` and its code point; 0 when none starts
// there.
std::size_t sequence_at(std::string_view text, std::size_t at, std::uint32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, least = 0x80, code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, least = 0x800, code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, least = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3f);
    }
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    if (code < least || surrogate || code > 0x10ffff) return 0;
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::uint32_t code = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_at(text, at, code);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string log_safe(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    std::uint32_t code = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_at(text, at, code);
        const bool control = code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f);
        if (length == 0 || control || code == '\\') {
            // Each byte of a control sequence escaped alone: a C1 character shows as its two
            // UTF-8 bytes, a broken sequence byte by byte.
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < bytes; ++i) {
                safe += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[at + i]));
            }
            at += bytes;
        } else {
            safe.append(text.substr(at, length));
            at += length;
        }
    }
    return safe;
}

}  // namespace korvex::server
