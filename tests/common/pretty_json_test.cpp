// Pretty-printing of one answer line: layout, the nesting bound and visible control characters.
#include "common/pretty_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korvex {
namespace {

std::string nested(std::size_t depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(pretty_json_test, nesting_up_to_the_bound_is_printed_and_deeper_is_refused) {
    struct row {
        const char* label;
        std::string line;
        bool refused;
    };
    const row rows[] = {
        {"arrays at the bound", nested(max_pretty_depth, "[", "1", "]"), false},
        {"arrays one past the bound", nested(max_pretty_depth + 1, "[", "", "]"), true},
        {"objects one past the bound", nested(max_pretty_depth + 1, "{\"a\":", "1", "}"), true},
        {"mixed at the bound", nested(max_pretty_depth / 2, "{\"a\":[", "0", "]}"), false},
        {"a million arrays", nested(1000000, "[", "", "]"), true},
        {"deep and unclosed", std::string(1000000, '['), true},
        {"brackets inside a string do not count",
         "[\"" + std::string(5000, '[') + std::string(5000, '{') + "\"]", false},
    };
    for (const row& r : rows) {
        if (r.refused) {
            try {
                pretty_json_line(r.line);
                ADD_FAILURE() << r.label << ": not refused";
            } catch (const pretty_depth_exceeded& e) {
                EXPECT_STREQ(e.what(), "--pretty refuses an answer nested deeper than 1000 levels")
                    << r.label;
            }
        } else {
            EXPECT_EQ(pretty_json_line(r.line), nlohmann::json::parse(r.line).dump(4)) << r.label;
        }
    }
}

TEST(pretty_json_test, layout_sorted_members_and_visible_controls) {
    struct row {
        const char* label;
        std::string line;
        std::string pretty;
    };
    const row rows[] = {
        {"members sorted, raw UTF-8 kept", R"({"url":"\u00e9","match":"none","n":[1,2.5]})",
         "{\n    \"match\": \"none\",\n    \"n\": [\n        1,\n        2.5\n    ],\n"
         "    \"url\": \"\xc3\xa9\"\n}"},
        {"controls escaped", R"(["\u001b[2J","\u009b","\u007f","\t"])",
         "[\n    \"\\u001b[2J\",\n    \"\\u009b\",\n    \"\\u007f\",\n    \"\\t\"\n]"},
    };
    for (const row& r : rows) EXPECT_EQ(pretty_json_line(r.line), r.pretty) << r.label;
}

TEST(pretty_json_test, lines_that_are_not_one_value_raise_the_parse_error) {
    for (const std::string line : {"", "{\"match\":\"fi", "{} {}"}) {
        EXPECT_THROW(pretty_json_line(line), nlohmann::json::parse_error) << line;
    }
}

}  // namespace
}  // namespace korvex
