// The form codec both ends share: the client's escaping, the servers' decoding and field lookup.
#include "common/form_codec.h"

#include <gtest/gtest.h>

#include <random>

namespace korvex {
namespace {

TEST(form_codec_test, escape_encodes_every_byte_outside_the_unreserved_set) {
    struct row {
        const char* label;
        std::string text;
        std::string expected;
    };
    const row rows[] = {
        {"unreserved", "AZaz09-._~", "AZaz09-._~"},
        {"blank and comma", "a b,c", "a%20b%2Cc"},
        {"form separators", "x&y=z+%", "x%26y%3Dz%2B%25"},
        {"default marker", "==>", "%3D%3D%3E"},
        {"high byte upper-case hex", "\xE9", "%E9"},
        {"nul and controls", std::string("\0\n\x7f", 3), "%00%0A%7F"},
        {"empty", "", ""},
    };
    for (const row& r : rows) EXPECT_EQ(escape_form_value(r.text), r.expected) << r.label;
}

TEST(form_codec_test, decode_takes_valid_escapes_and_leaves_the_rest) {
    struct row {
        const char* label;
        std::string text;
        std::string expected;
    };
    const row rows[] = {
        {"both cases of hex", "%3d%3D%3E", "==>"},
        {"plus stays a plus", "a+b", "a+b"},
        {"bad digits stay", "%zz%g1", "%zz%g1"},
        {"cut escape at the end", "ab%4", "ab%4"},
        {"lone percent at the end", "ab%", "ab%"},
        {"escape as the last three bytes", "ab%41", "abA"},
        {"nul byte", "%00", std::string("\0", 1)},
    };
    for (const row& r : rows) EXPECT_EQ(percent_decode(r.text), r.expected) << r.label;
}

// A hash record payload of a few megabytes holds every byte value; what the client escapes, the
// server must read back unchanged.
TEST(form_codec_test, escape_then_decode_gives_back_every_byte_of_a_large_value) {
    std::string value(3 * 1024 * 1024 + 7, '\0');
    std::mt19937 random(16);
    for (char& c : value) c = static_cast<char>(random() & 0xFF);
    for (int byte = 0; byte < 256; ++byte) value[byte] = static_cast<char>(byte);

    const form_body form("token=0123456789&h=" + escape_form_value(value) + "&last=1");
    EXPECT_EQ(form.get("h"), value);
    EXPECT_EQ(form.get("last"), "1");
}

TEST(form_codec_test, form_body_finds_the_first_field_of_a_name) {
    const form_body form(
        "token=a&marker=%3D%3D%3E&w=a+b&cpe=a%20b%2Cc&bad=%zz%4&empty=&flag&&w=second&%6Ee=x");
    struct row {
        const char* name;
        std::optional<std::string> expected;
    };
    const row rows[] = {
        {"marker", "==>"}, {"w", "a+b"}, {"cpe", "a b,c"}, {"bad", "%zz%4"},
        {"empty", ""},     {"flag", ""}, {"ne", "x"},      {"missing", std::nullopt},
    };
    for (const row& r : rows) EXPECT_EQ(form.get(r.name), r.expected) << r.name;
    EXPECT_TRUE(form.has("flag"));
    EXPECT_FALSE(form.has("missing"));
}

TEST(form_codec_test, split_commas_keeps_empty_items) {
    struct row {
        const char* text;
        std::vector<std::string> expected;
    };
    const row rows[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a,,b", {"a", "", "b"}},
        {",a,", {"", "a", ""}},
    };
    for (const row& r : rows) EXPECT_EQ(split_commas(r.text), r.expected) << '"' << r.text << '"';
}

}  // namespace
}  // namespace korvex
