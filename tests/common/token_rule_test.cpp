// The token form: exactly ten ASCII letters or digits.
#include "common/token_rule.h"

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(token_rule_test, ten_ascii_letters_or_digits) {
    struct row {
        const char* token;
        bool valid;
    };
    const row rows[] = {
        {"0123456789", true},
        {"AbCdEfGhIj", true},
        {"a1B2c3D4e5", true},
        {"012345678", false},
        {"01234567890", false},
        {"01234-6789", false},
        {"", false},
        {"01234 6789", false},
        {"0123456789\n", false},
        {"\xc3\xa9"
         "12345678",
         false},
    };
    for (const row& r : rows) EXPECT_EQ(is_valid_token(r.token), r.valid) << '"' << r.token << '"';
}

}  // namespace
}  // namespace korvex
