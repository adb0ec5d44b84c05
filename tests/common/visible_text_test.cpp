// Control characters made visible before text reaches a terminal: JSON escapes and plain "\xHH".
#include "common/visible_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace korvex {
namespace {

using visible_text::escape_controls_in_json;
using visible_text::show_controls_in_plain_text;

TEST(visible_text_test, controls_become_visible_and_the_rest_stays) {
    struct row {
        const char* label;
        std::string text;
        std::string json;
        std::string plain;
    };
    const row rows[] = {
        {"tab, line feed and CRLF stay", "a\tb\r\nc\n", "a\tb\r\nc\n", "a\tb\r\nc\n"},
        {"window title", "x\x1b]0;pwned\x07y", "x\\u001b]0;pwned\\u0007y", "x\\x1b]0;pwned\\x07y"},
        {"clear screen", "\x1b[2J", "\\u001b[2J", "\\x1b[2J"},
        {"lone CR, also at the end", "ok\rfake\r", "ok\\u000dfake\\u000d", "ok\\x0dfake\\x0d"},
        {"CR before CR LF", "a\r\r\n", "a\\u000d\r\n", "a\\x0d\r\n"},
        {"NUL, backspace, form feed", std::string("\0\b\f", 3), "\\u0000\\u0008\\u000c",
         "\\x00\\x08\\x0c"},
        {"DEL", "a\x7f", "a\\u007f", "a\\x7f"},
        {"CSI as UTF-8",
         "a\xc2\x9b"
         "2J",
         "a\\u009b2J", "a\\xc2\\x9b2J"},
        {"first and last C1 as UTF-8", "\xc2\x80\xc2\x9f", "\\u0080\\u009f",
         "\\xc2\\x80\\xc2\\x9f"},
        {"stray C1 byte",
         "a\x9b"
         "2J",
         "a\\u009b2J", "a\\x9b2J"},
        {"cut sequence leaves a stray byte", "\xe2\x82", "\xe2\\u0082", "\xe2\\x82"},
        {"UTF-8 whose tail bytes lie in 0x80..0x9F", "\xc4\x81 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\xc4\x81 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc4\x81 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"no-break space and a Latin-1 byte", "\xc2\xa0\xe9", "\xc2\xa0\xe9", "\xc2\xa0\xe9"},
        {"escapes already in JSON", "\"\\u001b\\r\"", "\"\\u001b\\r\"", "\"\\u001b\\r\""},
        {"empty", "", "", ""},
    };
    for (const row& r : rows) {
        std::string json = r.text;
        EXPECT_EQ(escape_controls_in_json(json), r.json != r.text) << r.label;
        EXPECT_EQ(json, r.json) << r.label;
        std::string plain = r.text;
        EXPECT_EQ(show_controls_in_plain_text(plain), r.plain != r.text) << r.label;
        EXPECT_EQ(plain, r.plain) << r.label;
        for (const auto how : {visible_text::form::json, visible_text::form::plain}) {
            std::string pieces;
            visible_text::put_visible(r.text, how, [&](std::string_view piece) {
                EXPECT_FALSE(piece.empty()) << r.label;
                pieces += piece;
            });
            EXPECT_EQ(pieces, how == visible_text::form::json ? r.json : r.plain) << r.label;
        }
    }
}

// Raw control bytes inside a string make a JSON answer invalid; escaped, the answer parses and
// every string keeps its characters.
TEST(visible_text_test, escaped_json_parses_to_the_same_strings) {
    const std::string raw =
        "{\"match\":\"file\",\"author\":\"\x1b]0;t\x07\",\"url\":\"a\rb\","
        "\"license\":\"\xc2\x9b\x7f\"}";
    std::string text = raw;
    ASSERT_TRUE(escape_controls_in_json(text));
    const nlohmann::json parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed.at("author"), "\x1b]0;t\x07");
    EXPECT_EQ(parsed.at("url"), "a\rb");
    EXPECT_EQ(parsed.at("license"), "\xc2\x9b\x7f");
}

// Answers run to hundreds of megabytes: an ordinary one must come back untouched and uncopied,
// and a control byte at its very end must still be found.
TEST(visible_text_test, large_text_is_kept_in_place_unless_a_control_occurs) {
    const std::string words[] = {"int x = 1;\r\n", "\xc4\x81\xe2\x82\xac", "\t{\"a\":\"b\"}\n",
                                 "\xf0\x9f\x98\x80 ", "\xe9t\xe9 "};
    std::mt19937 random(17);
    std::string block;
    while (block.size() < (1u << 20)) block += words[random() % std::size(words)];
    std::string text;
    text.reserve(49u << 20);
    for (int i = 0; i < 48; ++i) text += block;
    const std::string original = text;
    const char* const storage = text.data();

    EXPECT_FALSE(escape_controls_in_json(text));
    EXPECT_FALSE(show_controls_in_plain_text(text));
    EXPECT_EQ(text.data(), storage);
    EXPECT_TRUE(text == original);

    text += '\x1b';
    ASSERT_TRUE(escape_controls_in_json(text));
    EXPECT_EQ(text.size(), original.size() + 6);
    EXPECT_EQ(text.compare(0, original.size(), original), 0);
    EXPECT_EQ(text.substr(original.size()), "\\u001b");
}

}  // namespace
}  // namespace korvex
