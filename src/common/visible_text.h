// Text bound for a terminal with its control characters made visible, so that bytes from a server
// or from an indexed file cannot move the cursor, retitle the window or clear the screen.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace korvex::visible_text {

// Length of the well-formed UTF-8 sequence that starts at text[i] (a byte from 0x80 up), or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// Rewrites JSON text so that each control character (C0, DEL, C1 as UTF-8 or as a stray byte)
// reads "\u00XX" (lower-case hex). Tab, line feed and the carriage return of a "\r\n" pair stay:
// they are harmless and answers rely on them. Inside a JSON string the escape means the same
// character, so valid JSON stays valid. Returns whether anything changed; text without such
// characters is left as it is, without a copy.
bool escape_controls_in_json(std::string& text);

// A copy of JSON text from outside with escape_controls_in_json applied, for a log its reader may
// page on a terminal.
std::string escaped_json_copy(std::string text);

// The same for plain text (source lines, headers), where each byte of a control character reads
// "\xHH" (lower-case hex).
bool show_controls_in_plain_text(std::string& text);

enum class form {
    json,   // "\u00XX", as escape_controls_in_json writes
    plain,  // "\xHH" a byte, as show_controls_in_plain_text writes
};

// Hands `text` to `put` in pieces with every control character in its visible form, so a large
// text reaches its destination without a rewritten copy. Empty pieces are not passed.
void put_visible(std::string_view text, form how, const std::function<void(std::string_view)>& put);

}  // namespace korvex::visible_text
