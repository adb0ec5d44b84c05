// Bodies of the scan and mirror requests and how their answers are judged.
#include "web/requests.h"

#include "common/result_writer.h"
#include "web/web.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvex {
namespace {

// Records what would be posted and answers with a fixed text.
class recording_web final : public web {
  public:
    // The token consists only of unreserved URL characters (letters, digits, "-", ".", "_", "~"),
    // so it appears unescaped in every expected body.
    explicit recording_web(std::string answer)
        : web("http://server/", "T0k-en.1_~"), answer_(std::move(answer)) {}
    // Stands in for the network: each call records the URL and the body, and returns the fixed
    // answer, which the request functions then judge.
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
    // The fixed fields come from a default scan_query, with maxmatches 10, sensitivity 6 and mode
    // normal, followed by the hashes passed to request_scan.
    const std::string fixed =
        "token=T0k-en.1_~&maxmatches=10&sensitivity=6&mode=normal&hashes=5Ab-_~";
    struct row {
        const char* label;
        void (*configure)(scan_query&);
        std::string suffix;
    };
    // The optional fields always follow in the order w, security, fields, blind, chaos-monkey,
    // whatever order they were set in; blind=false adds nothing.
    const row rows[] = {
        {"no optional field", [](scan_query&) {}, ""},
        {"whitelist only", [](scan_query& s) { s.whitelist = "wl1"; }, "&w=wl1"},
        {"security only", [](scan_query& s) { s.security = true; }, "&security=1"},
        {"blind off sends nothing", [](scan_query& s) { s.blind = false; }, ""},
        {"every optional field, set in reverse",
         [](scan_query& s) {
             s.chaos_monkey = "drop";
             s.blind = true;
             s.fields = "url,match";
             s.security = true;
             s.whitelist = "wl1";
         },
         "&w=wl1&security=1&fields=url%2Cmatch&blind=1&chaos-monkey=drop"},
        {"values that would add fields are escaped",
         [](scan_query& s) {
             // The "&" and "=" are escaped to %26 and %3D, so the value cannot add a second token
             // field to the body.
             s.whitelist = "a&token=evil";
             s.chaos_monkey = "x y";
         },
         "&w=a%26token%3Devil&chaos-monkey=x%20y"},
    };
    for (const row& r : rows) {
        scan_query query;
        r.configure(query);
        recording_web connection("[{\"match\":\"none\"}]");
        // A JSON answer is returned as it came.
        EXPECT_EQ(request_scan(connection, query, "5Ab-_~"), "[{\"match\":\"none\"}]") << r.label;
        ASSERT_EQ(connection.bodies.size(), 1u) << r.label;
        EXPECT_EQ(connection.bodies[0], fixed + r.suffix) << r.label;
        // The body is posted to the base URL given to the web constructor.
        EXPECT_EQ(connection.urls[0], "http://server/") << r.label;
    }
}

TEST(request_scan, limit_and_sensitivity_come_from_the_settings) {
    scan_query query;
    query.match_limit = 3;
    query.sensitivity = 12;
    recording_web connection("{}");
    request_scan(connection, query, "h");
    EXPECT_EQ(connection.bodies.at(0),
              "token=T0k-en.1_~&maxmatches=3&sensitivity=12&mode=normal&hashes=h");
}

TEST(request_scan, answers_that_are_not_json_raise_the_answer_exceptions) {
    const scan_query query;
    // An empty answer raises web_response_empty, while an HTML page raises web_response_invalid
    // carrying the raw text in response().
    recording_web empty("");
    EXPECT_THROW(request_scan(empty, query, "h"), web::web_response_empty);
    recording_web html("<html>oops</html>");
    try {
        request_scan(html, query, "h");
        // This line is reached only when request_scan did not throw.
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
        recording_web connection("int main() {}\n==> return 0;");
        // The mirror answer is plain source text, returned unchanged here even though it is not
        // JSON.
        EXPECT_EQ(request_mirror(connection, r.id, r.marker), "int main() {}\n==> return 0;")
            << r.label;
        EXPECT_EQ(connection.bodies.at(0), r.body) << r.label;
    }
    recording_web empty("");
    // An empty mirror answer raises web_response_empty.
    EXPECT_THROW(request_mirror(empty, "abc", "==>"), web::web_response_empty);
}

}  // namespace
}  // namespace korvex
