// The syntax of an account token.
#include "common/token_rule.h"

#include <algorithm>

namespace korvex {

namespace {

// Locale-free on purpose: isalnum would let a locale accept bytes the other end refuses.
bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool is_valid_token(std::string_view text) {
    return text.size() == 10 && std::all_of(text.begin(), text.end(), is_ascii_alnum);
}

}  // namespace korvex
