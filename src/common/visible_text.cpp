// Making control characters visible in JSON and in plain text.
#include "common/visible_text.h"

namespace korvex::visible_text {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

unsigned char byte_at(std::string_view text, std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// What starts at text[i]: a control character of `control` bytes, or other text of `length`.
struct piece {
    std::size_t control = 0;
    std::size_t length = 1;
};

piece piece_at(std::string_view text, std::size_t i) {
    const unsigned char byte = byte_at(text, i);
    if (byte < 0x20) {
        const bool kept =
            byte == '\t' || byte == '\n' || (byte == '\r' && byte_at(text, i + 1) == '\n');
        return kept ? piece{} : piece{1, 1};
    }
    if (byte == 0x7F) return {1, 1};
    if (byte < 0x80) return {};
    const std::size_t length = utf8_sequence_length(text, i);
    // U+0080 to U+009F are the C1 controls; 0x9B alone is CSI on terminals that read bytes.
    if (length == 2 && byte == 0xC2 && in_range(byte_at(text, i + 1), 0x80, 0x9F)) return {2, 2};
    if (length == 0) return in_range(byte, 0x80, 0x9F) ? piece{1, 1} : piece{};
    return {0, length};
}

// Position of the first control character at or after `from` (its size in `control`), or npos.
std::size_t next_control(std::string_view text, std::size_t from, std::size_t& control) {
    for (std::size_t i = from; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Printable ASCII, tab and line feed make up nearly all text: decided without a call.
        if ((byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\t') {
            ++i;
            continue;
        }
        const piece at = piece_at(text, i);
        if (at.control != 0) {
            control = at.control;
            return i;
        }
        i += at.length;
    }
    return std::string_view::npos;
}

void append_hex(std::string& out, unsigned char byte) {
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0x0F];
}

// The visible form of one control character of `control.size()` bytes.
std::string shown(std::string_view control, form how) {
    std::string out;
    if (how == form::json) {
        // A C1 control as UTF-8 is C2 followed by its code point's low byte.
        out += "\\u00";
        append_hex(out, static_cast<unsigned char>(control.back()));
    } else {
        for (const char byte : control) {
            out += "\\x";
            append_hex(out, static_cast<unsigned char>(byte));
        }
    }
    return out;
}

// Runs of `text` and the visible forms of its control characters, in order, to `put`; returns
// whether there was a control character.
template <typename Put>
bool split_controls(std::string_view text, form how, Put&& put) {
    std::size_t control = 0;
    std::size_t at = next_control(text, 0, control);
    if (at == std::string_view::npos) {
        put(text);
        return false;
    }
    std::size_t done = 0;
    while (at != std::string_view::npos) {
        put(text.substr(done, at - done));
        put(shown(text.substr(at, control), how));
        done = at + control;
        at = next_control(text, done, control);
    }
    put(text.substr(done));
    return true;
}

bool rewrite_controls(std::string& text, form how) {
    std::size_t control = 0;
    if (next_control(text, 0, control) == std::string_view::npos) return false;
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 8);
    split_controls(text, how, [&](std::string_view piece) { out.append(piece); });
    text.swap(out);
    return true;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return byte_at(text, i + k); };
    const unsigned char lead = at(0);
    const auto tail = [&](std::size_t k) { return in_range(at(k), 0x80, 0xBF); };
    if (in_range(lead, 0xC2, 0xDF)) return tail(1) ? 2 : 0;
    if (lead == 0xE0) return in_range(at(1), 0xA0, 0xBF) && tail(2) ? 3 : 0;
    if (lead == 0xED) return in_range(at(1), 0x80, 0x9F) && tail(2) ? 3 : 0;  // no surrogates
    if (in_range(lead, 0xE1, 0xEF)) return tail(1) && tail(2) ? 3 : 0;
    if (lead == 0xF0) return in_range(at(1), 0x90, 0xBF) && tail(2) && tail(3) ? 4 : 0;
    if (in_range(lead, 0xF1, 0xF3)) return tail(1) && tail(2) && tail(3) ? 4 : 0;
    if (lead == 0xF4) return in_range(at(1), 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
    return 0;
}

bool escape_controls_in_json(std::string& text) {
    return rewrite_controls(text, form::json);
}

std::string escaped_json_copy(std::string text) {
    escape_controls_in_json(text);
    return text;
}

bool show_controls_in_plain_text(std::string& text) {
    return rewrite_controls(text, form::plain);
}

void put_visible(std::string_view text, form how,
                 const std::function<void(std::string_view)>& put) {
    split_controls(text, how, [&](std::string_view piece) {
        if (!piece.empty()) put(piece);
    });
}

}  // namespace korvex::visible_text
