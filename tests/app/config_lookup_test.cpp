// List splitting, quote cleaning of text values and the automatic thread count.
#include "app/config_lookup.h"

#include "app/settings_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

TEST(config_lookup_test, split_list_returns_the_text_between_separator_runs) {
    struct row {
        const char* text;
        std::vector<std::string> items;
    };
    const row rows[] = {
        {"host1,host2:8080", {"host1", "host2:8080"}},
        {"a, b", {"a", "b"}},
        {"a b,c", {"a", "b", "c"}},
        {",a", {"", "a"}},
        {"a,", {"a"}},
        {"a\n b", {"a", "b"}},
        {"", {""}},
        {",", {""}},
    };
    for (const row& r : rows) EXPECT_EQ(split_list(r.text), r.items) << '"' << r.text << '"';
}

TEST(config_lookup_test, text_values_lose_surrounding_quotes_but_others_keep_them) {
    const std::string ini =
        "[cli]\n"
        "marker = \"==>\"\n"
        "inner = a\"b\n"
        "many = \"\"x\"\"\n"
        "only = \"\n"
        "flag = \"false\"\n"
        "bare = off\n"
        "octal = 010\n"
        "hex = 0x10\n";
    const INIReader config(ini.data(), ini.size());
    ASSERT_EQ(config.ParseError(), 0);
    EXPECT_EQ(get_cli_string(config, "marker", ""), "==>");
    EXPECT_EQ(get_cli_string(config, "inner", ""), "a\"b");
    EXPECT_EQ(get_cli_string(config, "many", ""), "x");
    EXPECT_EQ(get_cli_string(config, "only", "?"), "");
    EXPECT_EQ(get_cli_string(config, "missing", "\"d\""), "d");
    EXPECT_TRUE(get_cli_bool(config, "flag", true));
    EXPECT_FALSE(get_cli_bool(config, "bare", true));
    EXPECT_EQ(get_cli_integer(config, "octal", 0), 8);
    EXPECT_EQ(get_cli_integer(config, "hex", 0), 16);
}

TEST(config_lookup_test, automatic_thread_count_doubles_caps_and_never_gives_zero) {
    EXPECT_EQ(automatic_thread_count(0), 1U);
    EXPECT_EQ(automatic_thread_count(1), 2U);
    EXPECT_EQ(automatic_thread_count(4), 8U);
    EXPECT_EQ(automatic_thread_count(64), 8U);
}

}  // namespace
}  // namespace korvex
