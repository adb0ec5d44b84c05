// The grep blocks: matched component, marked mirror lines, and malformed answers.
#include "scan/grep_output.h"

#include "common/base_exception.h"
#include "scan/fake_web.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace korvex {
namespace {

// Each test fills sources and marker, then runs grep. The fixture records which match ids were
// fetched and which marker value each request sent.
class grep_output_test : public testing::Test {
  protected:
    // Prints the answer with mirror requests answered from `sources` by match id.
    std::string grep(const std::string& answer) {
        // The fake connection serves each mirror request by its "m" field. sources.at throws for
        // an id the test did not provide.
        test::fake_web connection([this](const std::string& body) {
            const std::string mid = test::form_field(body, "m");
            requested.push_back(mid);
            markers.push_back(test::form_field(body, "marker"));
            return sources.at(mid);
        });
        std::string printed;
        result_writer out(printed);
        // The answer is passed as a server answer for "a.c"; a local record kind is refused, as
        // the last test shows.
        print_grep_output(out, {scan_result_kind::server_answer, answer}, "a.c", marker,
                          connection);
        return printed;
    }

    // Builds a match object with a fixed url, author and license; the artifact is "lib" followed
    // by the match id.
    static std::string match(const std::string& kind, const std::string& mid) {
        return R"({"match":")" + kind +
               R"(","url":"https://x.org","author":"Ann","artifact":"lib)" + mid +
               R"(","license":"MIT","mid":")" + mid + R"("})";
    }

    std::string marker = "==>";
    std::map<std::string, std::string> sources;
    std::vector<std::string> requested;
    std::vector<std::string> markers;  // as sent, still escaped
};

TEST_F(grep_output_test, one_block_per_match_with_the_marked_lines) {
    // Only lines that begin with the marker are printed, with the marker replaced by three spaces.
    // "  ==>y" starts with spaces and is dropped, and a bare "==>" becomes a blank indented line.
    // m2 has no marked line, so its block is just the header and blank lines.
    sources = {{"m1", "a\n==>int x = 1;\n  ==>y\n==>\nb"}, {"m2", "nothing marked\n"}};
    EXPECT_EQ(
        grep(match("partial", "m1") + "\n" + R"({"match":"none"})" + "\n" + match("full", "m2")),
        "libm1 by Ann under MIT license (https://x.org)\n\n   int x = 1;\n   \n\n"
        "libm2 by Ann under MIT license (https://x.org)\n\n\n");
    // There is one request per match, in answer order; the no-match line between them fetches
    // nothing.
    EXPECT_EQ(requested, (std::vector<std::string>{"m1", "m2"}));
}

TEST_F(grep_output_test, no_match_prints_nothing_and_fetches_nothing) {
    EXPECT_EQ(grep(R"({"match":"none"})"), "");
    EXPECT_TRUE(requested.empty());
}

// An empty marker selects every line. With ">>", "==>a" is dropped and only "b" is kept. The
// marker is sent percent-encoded, so ">>" goes out as "%3E%3E".
TEST_F(grep_output_test, the_marker_setting_selects_the_lines) {
    marker = "";
    sources = {{"m1", "a\nb"}};
    EXPECT_EQ(grep(match("full", "m1")),
              "libm1 by Ann under MIT license (https://x.org)\n\n   a\n   b\n\n");
    marker = ">>";
    sources = {{"m1", "==>a\n>>b"}};
    EXPECT_EQ(grep(match("full", "m1")),
              "libm1 by Ann under MIT license (https://x.org)\n\n   b\n\n");
    EXPECT_EQ(markers, (std::vector<std::string>{"", "%3E%3E"}));
}

// A missing url, a numeric url, an object without "match" and a trailing blank line each throw a
// JSON exception and are not printed. A local record given to the grep printer is an internal
// error.
TEST_F(grep_output_test, malformed_answers_end_the_run) {
    EXPECT_THROW(grep(R"({"match":"partial","author":"a","artifact":"b","license":"c","mid":"d"})"),
                 nlohmann::json::exception);
    EXPECT_THROW(
        grep(R"({"match":"partial","url":1,"author":"a","artifact":"b","license":"c","mid":"d"})"),
        nlohmann::json::type_error);
    EXPECT_THROW(grep(R"({"url":"u"})"), nlohmann::json::exception);
    EXPECT_THROW(grep("{\"match\":\"none\"}\n\n"), nlohmann::json::parse_error);
    std::string printed;
    result_writer out(printed);
    test::fake_web connection([](const std::string&) { return std::string(); });
    EXPECT_THROW(
        print_grep_output(out, {scan_result_kind::local_record, "1,a,X"}, "a", marker, connection),
        internal_error_exception);
}

}  // namespace
}  // namespace korvex
