// Removal of markup tags before line hashing.
#include "fingerprint/tag_stripper.h"

#include <cstring>

namespace korvex {

byte_vector strip_tags(const byte_vector& text) {
    byte_vector out;
    out.reserve(text.size());
    const std::uint8_t* const begin = text.data();
    const std::uint8_t* const end = begin + text.size();
    const std::uint8_t* at = begin;
    while (at < end) {
        // Text before the next "<" is copied unchanged; with no "<" left, the rest is copied and
        // the scan ends.
        const auto* open = static_cast<const std::uint8_t*>(std::memchr(at, '<', end - at));
        if (open == nullptr) {
            out.insert(out.end(), at, end);
            break;
        }
        out.insert(out.end(), at, open);
        // A tag cannot reach past the next "<", because the pattern allows no "<" inside, so the
        // window ends there or at the end of the text.
        const auto* next_open =
            static_cast<const std::uint8_t*>(std::memchr(open + 1, '<', end - open - 1));
        if (next_open == nullptr) next_open = end;
        // memrchr takes the last ">" in the window, so in "<a>b>c" the whole "<a>b>" is removed,
        // as the greedy pattern would remove it.
        const auto* close = static_cast<const std::uint8_t*>(
            memrchr(open + 1, '>', static_cast<std::size_t>(next_open - open - 1)));
        if (close == nullptr) {
            // No tag starts here; nothing before the next "<" can start one either.
            out.insert(out.end(), open, next_open);
            at = next_open;
        } else {
            // Example: "x<b>y" becomes "x", LF, "y".
            out.push_back('\n');
            at = close + 1;
        }
    }
    return out;
}

}  // namespace korvex
