// Answers with the inserted file name, failure lines, pretty output and JSON escaping.
#include "scan/result_output.h"

#include "common/scan_exception.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <random>
#include <regex>
#include <string>

namespace korvex {
namespace {

// Runs the writer against a string and returns everything it printed.
std::string captured_output(const std::function<void(result_writer&)>& write) {
    std::string printed;
    result_writer out(printed);
    write(out);
    return printed;
}

// The insertion as a regular expression would do it; "$" is doubled so that the name is
// inserted literally.
std::string insert_by_regex(const std::string& answer, const std::string& name) {
    // An object starts at the very beginning of the text or after an LF or CRLF. A brace after "["
    // or after a lone CR is not matched.
    static const std::regex object_start("(^|\\r?\\n)(\\{)");
    const std::string member =
        std::regex_replace(json_escape(name), std::regex("\\$"), std::string("$$$$"));
    return std::regex_replace(answer, object_start, "$1{\"filename\":\"" + member + "\",");
}

TEST(insert_file_name, agrees_with_the_regular_expression) {
    struct row {
        const char* label;
        std::string answer;
        std::string name;
        std::string expected;
    };
    // The rows show that only an object at a line start gets the member, so inner braces and an
    // object right after "[" stay as they were. An empty object gets the member with no comma, and
    // an empty name leaves the answer untouched.
    const std::vector<row> rows = {
        {"one object", R"({"match":"none"})", "src/a.c",
         R"({"filename":"src/a.c","match":"none"})"},
        {"two lines", "{\"a\":1}\n{\"b\":2}", "f",
         "{\"filename\":\"f\",\"a\":1}\n{\"filename\":\"f\",\"b\":2}"},
        {"crlf", "{\"a\":1}\r\n{\"b\":2}\r\n", "f",
         "{\"filename\":\"f\",\"a\":1}\r\n{\"filename\":\"f\",\"b\":2}\r\n"},
        {"array first", "[{\"a\":1},\n{\"b\":2}]", "f",
         "[{\"a\":1},\n{\"filename\":\"f\",\"b\":2}]"},
        {"nested brace", R"({"a":{"b":1}})", "f", R"({"filename":"f","a":{"b":1}})"},
        {"carriage return alone", "{\"a\":1}\r{\"b\":2}", "f",
         "{\"filename\":\"f\",\"a\":1}\r{\"b\":2}"},
        {"blank lines", "\n\n{}", "f", "\n\n{\"filename\":\"f\"}"},
        {"quote and backslash", "{}", "a\"b\\c", R"({"filename":"a\"b\\c"})"},
        {"high bytes", "{}", "caf\xc3\xa9", "{\"filename\":\"caf\xc3\xa9\"}"},
        {"empty objects stay valid", "{ }\r\n{\n}", "f",
         "{\"filename\":\"f\" }\r\n{\"filename\":\"f\"\n}"},
        {"empty name", "{\"a\":1}\n{}", "", "{\"a\":1}\n{}"},
        {"dollar in name", "{}", "x$1$&.c", R"({"filename":"x$1$&.c"})"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(insert_file_name(r.answer, r.name), r.expected) << r.label;
        // An empty object gets the member without the comma the expression would leave behind.
        static const std::regex empty_object("(^|\n)\\{\\s*\\}");
        // The regex is compared only where both should agree. An empty name would make it insert
        // an empty "filename" member, which insert_file_name does not add.
        if (!r.name.empty() && !std::regex_search(r.answer, empty_object)) {
            EXPECT_EQ(insert_file_name(r.answer, r.name), insert_by_regex(r.answer, r.name))
                << r.label;
        }
    }
}

TEST(json_escape, escapes_quotes_controls_and_invalid_utf8_only) {
    struct row {
        const char* label;
        std::string text;
        std::string expected;
    };
    const std::vector<row> rows = {
        {"plain and slash", "src/a.c", "src/a.c"},
        {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
        {"named controls", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {"other controls", std::string("\x01\x1f\0", 3), "\\u0001\\u001f\\u0000"},
        {"delete", "\x7f", "\x7f"},
        {"two, three, four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"lone continuation", "a\x80z", "a\\u0080z"},
        {"overlong", "\xc0\xaf", "\\u00c0\\u00af"},
        {"surrogate", "\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},
        {"truncated at end", "\xe2\x82", "\\u00e2\\u0082"},
        {"truncated before ascii", "\xe2\x82z", "\\u00e2\\u0082z"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},
        {"latin-1 name", "caf\xe9.c", "caf\\u00e9.c"},
    };
    for (const row& r : rows) EXPECT_EQ(json_escape(r.text), r.expected) << r.label;
}

TEST(json_escape, any_bytes_give_a_valid_json_string) {
    std::mt19937 random(7);
    // The 2,000 rounds use strings of 0 to 11 random bytes, and each escaped string in quotes must
    // be accepted by the JSON parser.
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 12, '\0');
        for (char& c : text) c = static_cast<char>(random() % 256);
        const std::string quoted = "\"" + json_escape(text) + "\"";
        ASSERT_TRUE(nlohmann::json::accept(quoted)) << round;
    }
    // Escaping and parsing back gives the original bytes when the input is valid UTF-8.
    EXPECT_EQ(
        nlohmann::json::parse("\"" + json_escape("a\"\\\x01\xc3\xa9") + "\"").get<std::string>(),
        "a\"\\\x01\xc3\xa9");
}

// Each test starts from default output_settings and changes only what it needs.
class output_test : public testing::Test {
  protected:
    output_settings settings;
};

TEST_F(output_test, answers_get_the_name_and_a_line_end) {
    EXPECT_EQ(captured_output([&](result_writer& out) {
                  print_answer(out, R"({"match":"none"})", "src/a.c", settings);
              }),
              "{\"filename\":\"src/a.c\",\"match\":\"none\"}\n");
    // An answer that ends in a line feed keeps it; the printer adds its own.
    EXPECT_EQ(captured_output([&](result_writer& out) { print_json(out, "[1]\n", settings); }),
              "[1]\n\n");
}

// hide_nomatch suppresses both a no-match answer and the no-match object printed for a failure,
// but leaves a real match.
TEST_F(output_test, hiding_drops_no_match_answers_and_failure_objects) {
    settings.hide_nomatch = true;
    EXPECT_EQ(captured_output([&](result_writer& out) {
                  print_answer(out, R"({"match":"none"})", "a.c", settings);
              }),
              "");
    EXPECT_EQ(captured_output([&](result_writer& out) {
                  print_scan_failure(out, scan_exception(failure_code::too_small, "a.c"), settings);
              }),
              "");
    EXPECT_EQ(captured_output([&](result_writer& out) {
                  print_answer(out, R"({"match":"full"})", "a.c", settings);
              }),
              "{\"filename\":\"a.c\",\"match\":\"full\"}\n");
}

// Text that does not begin directly with JSON is refused: empty text, a leading space and HTML.
// The inner catch checks the message and rethrows, so EXPECT_THROW still sees the type.
TEST_F(output_test, text_that_is_not_json_is_an_internal_error) {
    for (const std::string text : {"", " {}", "<html>"}) {
        EXPECT_THROW(
            {
                try {
                    captured_output(
                        [&](result_writer& out) { print_answer(out, text, "a.c", settings); });
                } catch (const internal_error_exception& error) {
                    EXPECT_STREQ(error.what(), "internal error: 1009");
                    throw;
                }
            },
            internal_error_exception)
            << text;
    }
}

// Pretty output re-serialises each line with sorted keys and a four-space indent, and keeps
// non-ASCII characters raw.
TEST_F(output_test, pretty_output_sorts_keys_keeps_non_ascii_and_stops_at_a_bad_line) {
    settings.pretty = true;
    EXPECT_EQ(captured_output([&](result_writer& out) {
                  print_answer(out, "{\"match\":\"none\",\"b\":[1]}\n{\"x\":\"\xc3\xa9\"}\n", "a.c",
                               settings);
              }),
              "{\n    \"b\": [\n        1\n    ],\n    \"filename\": \"a.c\",\n    \"match\": "
              "\"none\"\n}\n{\n    \"filename\": \"a.c\",\n    \"x\": \"\xc3\xa9\"\n}\n");
    // A name that is not UTF-8 still gives valid JSON.
    EXPECT_EQ(captured_output(
                  [&](result_writer& out) { print_answer(out, "{\"a\":1}", "\xff", settings); }),
              "{\n    \"a\": 1,\n    \"filename\": \"\xc3\xbf\"\n}\n");
    std::string written;
    result_writer out(written);
    // Lines are printed one at a time, so the first object is already written when the blank line
    // throws.
    EXPECT_THROW(print_json(out, "{\"a\":1}\n\n{\"b\":2}", settings), nlohmann::json::parse_error);
    EXPECT_EQ(written, "{\n    \"a\": 1\n}\n");
}

// Observers hear of every file once: hidden no-match answers, failures with their reason and
// hash records included.
TEST_F(output_test, observers_hear_of_every_file_with_its_outcome) {
    // The recorder joins path, answer and failure text for each file it is told about; the failure
    // part is empty when the file did not fail.
    struct recorder final : result_observer {
        void on_file(const file_report& report) override {
            lines.push_back(std::string(report.path) + "|" + std::string(report.answer) + "|" +
                            (report.failure != nullptr ? report.failure->what() : ""));
        }
        std::vector<std::string> lines;
    } seen;
    std::string printed;
    result_writer out(printed);
    // The observer is attached to the writer, so it hears of each file even when nothing is
    // printed for it.
    out.attach(seen);
    settings.hide_nomatch = true;
    print_answer(out, R"({"match":"none"})", "hidden.c", settings);
    print_answer(out, R"({"match":"full"})", "shown.c", settings);
    print_scan_failure(out, scan_exception(failure_code::too_small, "tiny.c"), settings);
    // A hash record is printed as it is, with a line end but no inserted file name.
    print_record(out, "1,rec.c,abc", "rec.c");
    EXPECT_EQ(
        seen.lines,
        (std::vector<std::string>{
            R"(hidden.c|{"match":"none"}|)",
            R"(shown.c|{"match":"full"}|)",
            "tiny.c||" + std::string(scan_exception(failure_code::too_small, "tiny.c").what()),
            "rec.c|1,rec.c,abc|",
        }));
    EXPECT_EQ(printed, "{\"filename\":\"shown.c\",\"match\":\"full\"}\n1,rec.c,abc\n");
}

// In server mode a failure becomes a no-match object with a reason. An invalid response also
// carries the raw text, escaped, and an empty file name drops the filename member. In local mode
// it becomes a comma-separated line whose reason has spaces turned to underscores; braces in the
// name are kept.
TEST_F(output_test, failure_lines_in_server_and_local_mode) {
    struct row {
        const char* label;
        bool local;
        scan_exception failure;
        std::string expected;
    };
    const std::vector<row> rows = {
        {"server, no response", false, scan_exception(failure_code::too_small, "a.c"),
         "{\"filename\":\"a.c\",\"match\":\"none\",\"reason\":\"file <=1 byte\"}\n"},
        {"server, empty answer", false, scan_exception(failure_code::empty_response, "a.c"),
         "{\"filename\":\"a.c\",\"match\":\"none\",\"reason\":\"empty response (token "
         "invalid?)\"}\n"},
        {"server, invalid answer", false,
         scan_exception(failure_code::invalid_response, "a.c", "<p class=\"x\">\n"),
         "{\"filename\":\"a.c\",\"match\":\"none\",\"reason\":\"invalid response\", "
         "\"response\":\"<p class=\\\"x\\\">\\n\"}\n"},
        {"server, special file", false, scan_exception(failure_code::special_file, "fifo"),
         "{\"filename\":\"fifo\",\"match\":\"none\",\"reason\":\"skipping special file\"}\n"},
        {"server, no name", false, scan_exception(failure_code::empty_response, ""),
         "{\"match\":\"none\",\"reason\":\"empty response (token invalid?)\"}\n"},
        {"local, too small", true, scan_exception(failure_code::too_small, "a.c"),
         "3,a.c,IGNORE:file_<=1_byte.\n"},
        {"local, braces in name", true, scan_exception(failure_code::no_such_file, "{x}"),
         "3,{x},IGNORE:file_does_not_exist.\n"},
    };
    for (const row& r : rows) {
        settings.local_records = r.local;
        EXPECT_EQ(captured_output(
                      [&](result_writer& out) { print_scan_failure(out, r.failure, settings); }),
                  r.expected)
            << r.label;
    }
}

TEST_F(output_test, every_local_failure_line) {
    settings.local_records = true;
    const std::vector<std::string> expected = {
        "1,x,IGNORE:file_below_threshold.\n", "1,x,IGNORE:skipping_binary_file.\n",
        "1,x,IGNORE:file_does_not_exist.\n",  "1,x,IGNORE:file_<=1_byte.\n",
        "1,x,IGNORE:invalid_response.\n",     "1,x,IGNORE:empty_response_(token_invalid?).\n",
        "1,x,IGNORE:skipping_symlink.\n",     "1,x,IGNORE:skipping_special_file.\n",
    };
    // scan_exception also takes a plain integer code, and codes 0 to 7 map to the expected lines
    // in order.
    for (int code = 0; code < 8; ++code) {
        EXPECT_EQ(captured_output([&](result_writer& out) {
                      print_scan_failure(out, scan_exception(code, "x"), settings);
                  }),
                  expected[static_cast<std::size_t>(code)])
            << code;
    }
}

}  // namespace
}  // namespace korvex
