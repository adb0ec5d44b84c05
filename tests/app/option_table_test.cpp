// The option table's own consistency: what getopt, the usage text and the merge rely on.
#include "app/option_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace korvex {
namespace {

TEST(option_table_test, names_letters_and_keys_are_unique_and_map_back) {
    std::set<std::string> names;
    std::set<char> letters;
    std::set<std::string> keys;
    for (const option_row& row : option_rows()) {
        EXPECT_TRUE(names.insert(row.long_name).second) << "long name twice: " << row.long_name;
        if (row.short_letter != 0) {
            EXPECT_TRUE(letters.insert(row.short_letter).second) << row.long_name;
            EXPECT_EQ(option_of_getopt_value(row.short_letter), row.id) << row.long_name;
        }
        if (row.config_key != nullptr) {
            EXPECT_TRUE(keys.insert(row.config_key).second) << row.config_key;
            EXPECT_EQ(std::strncmp(row.config_key, "cli_", 4), 0) << row.config_key;
        }
        // A value name on an option without argument, or none on one with it, misleads the usage.
        const bool names_value = row.value_name[0] != 0;
        if (row.section != help_section::unlisted) {
            EXPECT_EQ(names_value, row.argument != argument_kind::none) << row.long_name;
            EXPECT_NE(row.help[0], 0) << row.long_name;
        }
    }
    // getopt_long's table holds every row once, ends with a zero row, and its values come back.
    std::size_t count = 0;
    for (const option* entry = getopt_long_options(); entry->name != nullptr; ++entry, ++count) {
        const option_row& row = option_rows()[count];
        EXPECT_STREQ(entry->name, row.long_name);
        EXPECT_EQ(option_of_getopt_value(entry->val), row.id) << row.long_name;
        EXPECT_GT(entry->val, 255) << "collides with a short letter: " << row.long_name;
    }
    EXPECT_EQ(count, option_rows().size());
    EXPECT_EQ(option_of_getopt_value('?'), std::nullopt);
    EXPECT_STREQ(getopt_short_options(), "t:dhvs");
}

TEST(option_table_test, defaults_read_as_the_merge_uses_them) {
    struct row {
        option_id id;
        std::int64_t number;
    };
    const row numbers[] = {
        {option_id::limit, 10}, {option_id::sensitivity, 6}, {option_id::max_file, 524288},
        {option_id::retry, 3},  {option_id::threads, 0},
    };
    for (const row& r : numbers)
        EXPECT_EQ(default_integer(r.id), r.number) << row_of(r.id).long_name;
    EXPECT_TRUE(default_flag(option_id::ssl_verify));
    EXPECT_FALSE(default_flag(option_id::pretty));
    EXPECT_STREQ(row_of(option_id::marker).default_value, "==>");
    // The first row of an option with two names carries its key.
    EXPECT_STREQ(row_of(option_id::symlinks).config_key, "cli_follow_symlinks");
}

}  // namespace
}  // namespace korvex
