// Masking of URL credentials for log lines and reports.
#include "common/text_utils.h"

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(text_utils_test, url_password_is_masked_and_nothing_else) {
    struct row {
        const char* label;
        const char* url;
        const char* masked;
    };
    const row rows[] = {
        {"host entry", "https://u:pw@example.test:443/scan",
         "https://u:********@example.test:443/scan"},
        {"proxy without scheme", "user:S3cret@127.0.0.1:3128", "user:********@127.0.0.1:3128"},
        {"empty user", "http://:S3cret@h", "http://:********@h"},
        {"raw @ inside the password", "http://u:p@ss@h:1", "http://u:********@h:1"},
        {"colon inside the password", "http://u:a:b@h", "http://u:********@h"},
        {"user without password", "http://u@h:8080", "http://u@h:8080"},
        {"no credentials", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"@ in the path", "http://h:1/a:b@c", "http://h:1/a:b@c"},
        {"@ in the query", "http://h?x=a:b@c", "http://h?x=a:b@c"},
        {"@ in the fragment", "http://h#a:b@c", "http://h#a:b@c"},
        {"empty", "", ""},
    };
    for (const row& r : rows) {
        EXPECT_EQ(text_utils::mask_url_credentials(r.url), r.masked) << r.label;
    }
}

}  // namespace
}  // namespace korvex
