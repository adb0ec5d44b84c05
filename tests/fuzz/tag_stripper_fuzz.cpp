// Fuzzes tag stripping against the regular expression it stands for: every leftmost,
// non-overlapping match of "<[^<]*>" replaced by one LF.
#include "fingerprint/tag_stripper.h"
#include "fuzz/fuzz_check.h"

#include <regex>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const korvex::byte_vector text(data, data + size);
    const korvex::byte_vector stripped = korvex::strip_tags(text);
    const std::string got(stripped.begin(), stripped.end());

    // The library's matcher recurses per byte, so the comparison is kept to short texts; the
    // stripper itself must cope with any length.
    if (size <= 2048) {
        static const std::regex tag("<[^<]*>", std::regex::ECMAScript);
        const std::string expected =
            std::regex_replace(korvex::fuzz::as_text(data, size), tag, "\n");
        korvex::fuzz::check(got == expected, "stripped text differs from the expression",
                            got + "\n---\n" + expected);
    }
    korvex::fuzz::check(got.size() <= size, "stripping grows the text");
    return 0;
}
