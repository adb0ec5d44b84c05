// A member added to every object of a JSON-lines answer as the text is handed on in pieces, so
// that naming the file in a large answer costs no copy of it.
#pragma once

#include <functional>
#include <string_view>

namespace korvex {

// Hands `answer` to `put` in pieces with `member` (its text and a trailing ",") after each "{"
// that opens an answer object: one that begins the text or follows a line feed (also the one of
// "\r\n"); a "{" inside a line, such as one after "[", is not one. An empty object gets the member
// without its comma, which would leave it invalid JSON. Empty pieces are not passed.
void put_with_member(std::string_view answer, std::string_view member,
                     const std::function<void(std::string_view)>& put);

}  // namespace korvex
