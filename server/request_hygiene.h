// Checks and escapes for text that comes from outside: request values before they are used or
// stored, and anything a log line shows. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvex::server {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `text` as one line that a terminal shows as it is: control characters (C0, DEL, C1), bytes
// that are not UTF-8 and the backslash become "\xNN" escapes, so a value cannot forge a log
// line or move the cursor.
std::string log_safe(std::string_view text);

}  // namespace korvex::server
