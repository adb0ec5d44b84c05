// The whitelist, score list and CPE actions: their bodies on the wire, log lines and printing.
#include "web/list_actions.h"

#include "common/result_writer.h"

#include "web/loopback_fixture.h"
#include "web/requests.h"
#include "web/web.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <functional>

namespace korvex::test {
namespace {

using list_actions_test = loopback_test;

// What a list action printed through its result writer.
std::string printed_by(const std::function<void(result_writer&)>& action) {
    // The writer is built on `printed`, which is returned once the action has run, so an action
    // that throws returns nothing.
    std::string printed;
    result_writer out(printed);
    action(out);
    return printed;
}

TEST_F(list_actions_test, each_action_posts_its_body_and_prints_the_answer) {
    // The log is captured before any action runs, so each row's log line lands in log_text().
    capture_log();
    const std::string token = std::string("token=") + secret_token;
    struct row {
        const char* label;
        std::function<void(const connection_settings&, result_writer&)> run;
        std::string body;
        std::string log_line;
    };
    // Each expected body shows the values percent-encoded (space %20, comma %2C, "&" %26, "="
    // %3D), so a value cannot open a field of its own. The log lines show the token masked as its
    // first two characters and eight asterisks, and "{}" stands for the server URL.
    const row rows[] = {
        {"cpe",
         [](const connection_settings& s, result_writer& out) {
             run_action_cpe(s, output_settings(), out, "a b,c");
         },
         token + "&cpe=a%20b%2Cc", "request_cpe, url : {}, token: Su********, cpe: a b,c"},
        {"whitelist-ls named",
         [](const connection_settings& s, result_writer& out) {
             run_action_whitelist_ls(s, output_settings(), out, "wl 1");
         },
         token + "&wl=wl%201&wlon=1",
         "request whitelist-ls, url : {}, token: Su********, whitelist_id: wl 1"},
        {"whitelist-ls all",
         [](const connection_settings& s, result_writer& out) {
             // An empty whitelist id still sends the field, as "wl=", next to wlon=1.
             run_action_whitelist_ls(s, output_settings(), out, "");
         },
         token + "&wl=&wlon=1",
         "request whitelist-ls, url : {}, token: Su********, whitelist_id: "},
        {"whitelist-add",
         [](const connection_settings& s, result_writer& out) {
             run_action_whitelist_add(s, output_settings(), out, "a&b", "author=x");
         },
         token + "&w=a%26b&wa=author%3Dx",
         "request whitelist-add, url : {}, token: Su********, whitelist_id: a&b"},
        {"whitelist-rm",
         [](const connection_settings& s, result_writer& out) {
             run_action_whitelist_rm(s, output_settings(), out, "wl", "r1");
         },
         token + "&w=wl&wr=r1",
         "request whitelist-rm, url : {}, token: Su********, whitelist_id: wl"},
        {"score-list-set",
         [](const connection_settings& s, result_writer& out) {
             run_action_score_list_set(s, output_settings(), out, "linux,linux_kernel,9999");
         },
         token + "&score-list-set=linux%2Clinux_kernel%2C9999",
         "request score-list-set, url : {}, token: Su********, value: linux,linux_kernel,9999"},
        {"score-list-clear",
         [](const connection_settings& s, result_writer& out) {
             run_action_score_list_clear(s, output_settings(), out, "linux,linux_kernel");
         },
         token + "&score-list-clear=linux%2Clinux_kernel",
         "request score-list-clear, url : {}, token: Su********, value: linux,linux_kernel"},
        {"score-list-ls",
         [](const connection_settings& s, result_writer& out) {
             run_action_score_list_ls(s, output_settings(), out);
         },
         token + "&score-list-ls=1", "request score-list-ls, url : {}, token: Su********"},
    };
    // server.url() has no trailing "/", while the actions log the URL with one.
    const std::string url = server.url() + "/";
    for (const row& r : rows) {
        // The server keeps its record across rows, so each row is checked against the count taken
        // before it ran: exactly one new request.
        const std::size_t before = server.request_count();
        // The default answer "[]" is printed followed by a line end.
        EXPECT_EQ(printed_by([&](result_writer& out) { r.run(settings, out); }), "[]\n") << r.label;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1) << r.label;
        EXPECT_EQ(requests.back().body, r.body) << r.label;
        EXPECT_NE(log_text().find(fmt::format(r.log_line, url)), std::string::npos)
            << r.label << "\n"
            << log_text();
    }
    // Across all rows, the full token never reaches the log.
    EXPECT_EQ(log_text().find(secret_token), std::string::npos);
}

TEST_F(list_actions_test, answer_that_is_not_json_fails_and_prints_nothing) {
    // A status of 200 with a body that is not JSON must raise web_response_invalid; `printed` is
    // assigned only when printed_by returns, so it stays empty when the call throws.
    server.respond(answer::json("Forbidden"));
    std::string printed;
    EXPECT_THROW(printed = printed_by([&](result_writer& out) {
                     run_action_score_list_ls(settings, output_settings(), out);
                 }),
                 web::web_response_invalid);
    EXPECT_EQ(printed, "");
}

// The answer comes from the server: in the log, which its reader may page on a terminal, its
// control characters are escaped as in the printed result.
TEST_F(list_actions_test, answer_in_the_log_shows_its_control_characters_escaped) {
    capture_log();
    server.respond(answer::json("[\"\x1b]0;pwned\x07\"]"));
    EXPECT_EQ(printed_by([&](result_writer& out) {
                  run_action_score_list_ls(settings, output_settings(), out);
              }),
              "[\"\\u001b]0;pwned\\u0007\"]\n");
    EXPECT_NE(log_text().find("response: [\"\\u001b]0;pwned\\u0007\"]"), std::string::npos)
        << log_text();
    // The raw ESC byte must not appear anywhere in the log.
    EXPECT_EQ(log_text().find('\x1b'), std::string::npos);
}

TEST_F(list_actions_test, mirror_action_prints_the_source_text_as_it_came) {
    // The trailing blank and blank-only lines are dropped from the print, so "int a;\n@@ int
    // b;\n\n \n" comes out as "int a;\n@@ int b;\n"; the marker "@@" goes on the wire as %40%40.
    server.respond(answer::json("int a;\n@@ int b;\n\n \n"));
    EXPECT_EQ(
        printed_by([&](result_writer& out) { run_action_mirror(settings, "@@", out, "mid-42"); }),
        "int a;\n@@ int b;\n");
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].body,
              std::string("token=") + secret_token + "&m=mid-42&marker=%40%40");

    // A body of only blanks and line ends counts as empty: web_response_empty is thrown and
    // nothing is printed.
    server.respond(answer::with_fault(fault::white_space_only));
    std::string printed;
    EXPECT_THROW(printed = printed_by(
                     [&](result_writer& out) { run_action_mirror(settings, "@@", out, "mid-42"); }),
                 web::web_response_empty);
    EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace korvex::test
