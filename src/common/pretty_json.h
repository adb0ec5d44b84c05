// --pretty: one answer line re-serialised with an indent of four, its nesting bounded and its
// control characters escaped.
#pragma once

#include "common/base_exception.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

// Real answers nest a few levels; a hostile one of a million levels would take gigabytes as a
// parsed tree and overflow the stack when written.
constexpr std::size_t max_pretty_depth = 1000;

class pretty_depth_exceeded : public base_exception {
  public:
    pretty_depth_exceeded();
};

// The line parsed as one JSON value and written with an indent of 4 per level, members sorted by
// name, non-ASCII characters as they are and control characters as "\u00XX". Raises the JSON
// library's parse error for a line that is not one JSON value, and pretty_depth_exceeded for one
// nested deeper than max_pretty_depth, before it has parsed deeper.
std::string pretty_json_line(std::string_view line);

}  // namespace korvex
