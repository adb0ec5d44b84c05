// The route test through the built client: every answer shape the server may give, line by line.
#include "e2e/cli_run.h"
#include "support/test_server.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

namespace korvex::test {
namespace {

constexpr const char* token = "Sup3rSecr3";

std::string machine_name() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return std::string(name).substr(0, 63);
}

std::string own_station() {
    return fmt::format(
        "   0. cli             {:<23} KORVEX Command Line Interface (CLI) 3.0.16 "
        "(build 925efa8)\n",
        machine_name());
}

// The elapsed time varies from run to run; its form does not.
std::string without_elapsed_time(const std::string& out) {
    static const std::regex completion(
        "\nTest-route completed in [0-9]+(\\.[0-9]+)?(e-[0-9]+)? seconds\n$");
    return std::regex_replace(out, completion, "\nTest-route completed in T seconds\n");
}

TEST(diag_route_test, prints_each_answer_shape) {
    test_server server;
    cli_run cli;
    const std::string not_supported = "test-route not supported on " + server.url() + "\n";
    const std::string done = "\nTest-route completed in T seconds\n";
    struct row {
        const char* label;
        std::string answer;
        std::string out;
    };
    const row rows[] = {
        {"empty array", "[]", not_supported},
        {"one unsupported station", R"([{"app":"unsupported","host":"h","version":"1"}])",
         not_supported},
        {"an object", R"({"app":"balancer","host":"h","version":"1"})", not_supported},
        {"one station", R"([{"app":"engine","host":"e1","version":"2.1"}])",
         own_station() + "   1. engine          e1                      2.1\n" + done},
        {"last element first, modes, a broken hop, widths that never cut",
         R"([{"app":"engine","host":"e1","version":"2.1","mode":"fast"},)"
         R"({"app":"unsupported"},)"
         R"({"app":"balancer-with-long-name","host":"a-very-long-balancer-host.example",)"
         R"("version":"1.0","mode":null}])",
         own_station() +
             "   1. balancer-with-long-name a-very-long-balancer-host.example 1.0\n"
             "   2. route broken, remote host does not support this feature\n"
             "   3. engine          e1                      2.1 (mode: fast)\n" +
             done},
        {"an element without a host after printed lines",
         R"([{"app":"engine"},{"app":"balancer","host":"b","version":"1"}])",
         own_station() + "   1. balancer        b                       1\n" +
             "unexpected test-route exception: [json.exception.out_of_range.403] key 'host' "
             "not found\n"},
        {"control characters from the server are shown, not acted on",
         R"([{"app":"e\u001b]0;pwn\u0007","host":"h\u001b[2J","version":"1\r"}])",
         own_station() +
             fmt::format("   1. {:<15} {:<23} 1\\x0d\n", "e\\x1b]0;pwn\\x07", "h\\x1b[2J") +
             done},
        {"a version of the wrong type", R"([{"app":"engine","host":"e","version":2}])",
         own_station() +
             "unexpected test-route exception: [json.exception.type_error.302] type must be "
             "string, but is number\n"},
    };
    for (const row& r : rows) {
        server.respond(answer::json(r.answer));
        const process_result result =
            cli.run({"--host", server.url(), "--token", token, "--test-route"});
        EXPECT_EQ(result.status, 0) << r.label << "\n" << result.err;
        EXPECT_EQ(without_elapsed_time(result.out), r.out) << r.label;
        EXPECT_EQ(result.err, "") << r.label;
    }
}

TEST(diag_route_test, malformed_answer_reports_the_reader_message) {
    test_server server;
    server.respond(answer::json("[{\"app\":"));
    cli_run cli;
    const process_result result =
        cli.run({"--host", server.url(), "--token", token, "--test-route"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        result.out.rfind("unexpected test-route exception: [json.exception.parse_error.101]", 0),
        0U)
        << result.out;
}

TEST(diag_route_test, request_and_log_keep_the_token_secret) {
    test_server server;
    cli_run cli;
    const process_result result =
        cli.run({"--debug", "--host", server.url(), "--token", token, "--test-route"});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].body, std::string("token=") + token + "&test-route=1");
    EXPECT_EQ(requests[0].path, "/");
    const std::string log = cli.log();
    EXPECT_NE(log.find("request test_route, url : " + server.url() + "/, token: Su********"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("test_route json: []"), std::string::npos) << log;
    EXPECT_EQ(log.find(token), std::string::npos) << log;
}

TEST(diag_route_test, failed_request_ends_the_run_with_status_1) {
    test_server server;
    server.respond(answer::with_fault(fault::empty_body));
    cli_run cli;
    const process_result result =
        cli.run({"--host", server.url(), "--token", token, "--retry", "1", "--test-route"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "web exception: empty response (token invalid?)\n");
}

TEST(diag_route_test, password_in_the_host_entry_is_never_shown) {
    test_server server;
    cli_run cli;
    const std::string host = "http://user:hunter2@127.0.0.1:" + std::to_string(server.port());
    const std::string masked = "http://user:********@127.0.0.1:" + std::to_string(server.port());
    const process_result route = cli.run({"--host", host, "--token", token, "--test-route"});
    EXPECT_EQ(route.out, "test-route not supported on " + masked + "\n");

    server.respond(answer::json(R"([{"match":"none"}])"));
    const process_result nomatch =
        cli.run({"--host", host, "--token", token, "-t", "1", "--test-nomatch"});
    EXPECT_EQ(nomatch.status, 0) << nomatch.err;
    EXPECT_EQ(nomatch.out.rfind("Starting KORVEX nomatch test against: " + masked + "\n", 0), 0U)
        << nomatch.out;
    EXPECT_EQ(nomatch.out.find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace korvex::test
