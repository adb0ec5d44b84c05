// The JSON answer check and the choice of host per worker thread.
#include "web/web.h"

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(check_json_response, passes_arrays_and_objects_and_rejects_the_rest) {
    EXPECT_EQ(check_json_response("{}"), "{}");
    EXPECT_EQ(check_json_response("[1]"), "[1]");
    EXPECT_THROW(check_json_response(""), web::web_response_empty);
    try {
        check_json_response("");
    } catch (const web::web_response_empty& e) {
        EXPECT_STREQ(e.what(), "web exception: empty response (token invalid?)");
    }
    // "{" and "[" differ only in bit 0x20; their neighbours must still be refused.
    for (const std::string text : {" [1]", "<html>", "]", "}", "z", "\"x\""}) {
        try {
            check_json_response(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const web::web_response_invalid& e) {
            EXPECT_EQ(e.response(), text);
            EXPECT_EQ(std::string(e.what()), "web exception: response invalid: " + text);
        }
    }
}

TEST(make_web_for_thread, picks_host_entry_index_modulo_count) {
    connection_settings settings;
    settings.hosts = {"http://a", "http://b", "http://c/"};
    settings.token = "secret";
    const char* expected[] = {"http://a/", "http://b/",  "http://c//", "http://a/",
                              "http://b/", "http://c//", "http://a/",  "http://b/"};
    for (std::size_t k = 0; k < 8; ++k) {
        const auto connection = make_web_for_thread(settings, k);
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->base_url, expected[k]) << "thread " << k;
        EXPECT_EQ(connection->token, "secret");
    }
    EXPECT_EQ(make_web(settings)->base_url, "http://a/");
}

}  // namespace
}  // namespace korvex
