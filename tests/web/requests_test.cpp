// Bodies of the scan and mirror requests and how their answers are judged.
#include "web/requests.h"

#include "app/options_cli.h"
#include "web/web.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvex {
namespace {

// Records what would be posted and answers with a fixed text.
class recording_web final : public web {
  public:
    recording_web(const options_cli& settings, std::string answer)
        : web("http://server/", "T0k-en.1_~", settings), answer_(std::move(answer)) {}
    std::string post(const std::string& url, const std::string& body) override {
        urls.push_back(url);
        bodies.push_back(body);
        return answer_;
    }
    std::vector<std::string> urls;
    std::vector<std::string> bodies;

  private:
    std::string answer_;
};

TEST(request_scan, body_carries_the_fixed_fields_then_the_optional_ones_in_their_order) {
    const std::string fixed =
        "token=T0k-en.1_~&maxmatches=10&sensitivity=6&mode=normal&hashes=5Ab-_~";
    struct row {
        const char* label;
        void (*configure)(options_cli&);
        std::string suffix;
    };
    const row rows[] = {
        {"no optional field", [](options_cli&) {}, ""},
        {"whitelist only", [](options_cli& s) { s.cmd_whitelist = "wl1"; }, "&w=wl1"},
        {"security only", [](options_cli& s) { s.cmd_security = true; }, "&security=1"},
        {"blind off sends nothing", [](options_cli& s) { s.cmd_blind = false; }, ""},
        {"every optional field, set in reverse",
         [](options_cli& s) {
             s.cmd_chaos_monkey = "drop";
             s.cmd_blind = true;
             s.cmd_fields = "url,match";
             s.cmd_security = true;
             s.cmd_whitelist = "wl1";
         },
         "&w=wl1&security=1&fields=url%2Cmatch&blind=1&chaos-monkey=drop"},
        {"values that would add fields are escaped",
         [](options_cli& s) {
             s.cmd_whitelist = "a&token=evil";
             s.cmd_chaos_monkey = "x y";
         },
         "&w=a%26token%3Devil&chaos-monkey=x%20y"},
    };
    for (const row& r : rows) {
        options_cli settings(0, nullptr);
        r.configure(settings);
        recording_web connection(settings, "[{\"match\":\"none\"}]");
        EXPECT_EQ(request_scan(connection, "5Ab-_~"), "[{\"match\":\"none\"}]") << r.label;
        ASSERT_EQ(connection.bodies.size(), 1u) << r.label;
        EXPECT_EQ(connection.bodies[0], fixed + r.suffix) << r.label;
        EXPECT_EQ(connection.urls[0], "http://server/") << r.label;
    }
}

TEST(request_scan, limit_and_sensitivity_come_from_the_settings) {
    options_cli settings(0, nullptr);
    settings.match_limit = 3;
    settings.sensitivity = 12;
    recording_web connection(settings, "{}");
    request_scan(connection, "h");
    EXPECT_EQ(connection.bodies.at(0),
              "token=T0k-en.1_~&maxmatches=3&sensitivity=12&mode=normal&hashes=h");
}

TEST(request_scan, answers_that_are_not_json_raise_the_answer_exceptions) {
    options_cli settings(0, nullptr);
    recording_web empty(settings, "");
    EXPECT_THROW(request_scan(empty, "h"), web::web_response_empty);
    recording_web html(settings, "<html>oops</html>");
    try {
        request_scan(html, "h");
        ADD_FAILURE() << "no exception";
    } catch (const web::web_response_invalid& e) {
        EXPECT_EQ(e.response(), "<html>oops</html>");
    }
}

TEST(request_mirror, sends_id_and_escaped_marker_and_returns_plain_text) {
    struct row {
        const char* label;
        std::string marker;
        std::string id;
        std::string body;
    };
    const row rows[] = {
        {"default marker", "==>", "abc123", "token=T0k-en.1_~&m=abc123&marker=%3D%3D%3E"},
        {"id from an answer cannot add fields", ">>", "x&m=y",
         "token=T0k-en.1_~&m=x%26m%3Dy&marker=%3E%3E"},
    };
    for (const row& r : rows) {
        options_cli settings(0, nullptr);
        settings.marker = r.marker;
        recording_web connection(settings, "int main() {}\n==> return 0;");
        EXPECT_EQ(request_mirror(connection, r.id), "int main() {}\n==> return 0;") << r.label;
        EXPECT_EQ(connection.bodies.at(0), r.body) << r.label;
    }
    options_cli settings(0, nullptr);
    recording_web empty(settings, "");
    EXPECT_THROW(request_mirror(empty, "abc"), web::web_response_empty);
}

}  // namespace
}  // namespace korvex
