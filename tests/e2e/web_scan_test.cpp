// Scans through the built client against loopback servers: what reaches the server, how hosts,
// retries and simulated failures behave, and how each faulty answer is reported.
#include "e2e/cli_run.h"
#include "support/test_server.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <regex>

namespace korvex::test {
namespace {

// Every scan body is checked to carry this value as its "token" field.
constexpr const char* token = "Sup3rSecr3";

// A source file with enough distinct lines to be fingerprinted.
std::string write_source(const cli_run& cli, const std::string& name, int seed = 0) {
    std::string text;
    // Twenty lines, each made distinct by the seed and the index, so files written with different
    // seeds differ in content.
    for (int i = 0; i < 20; ++i) {
        text += fmt::format("int value_{}_{} = compute({}, {} * 7 + 3);\n", seed, i, seed, i);
    }
    return cli.dir.write_file(name, text);
}

// Puts --host and --token ahead of the scan options and paths. For several hosts, the host string
// is a comma-separated list.
std::vector<std::string> scan_args(const std::string& host, std::vector<std::string> more) {
    std::vector<std::string> args{"--host", host, "--token", token};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(web_scan_test, scan_body_has_the_fixed_fields_then_optional_ones_in_their_order) {
    test_server server;
    cli_run cli;
    write_source(cli, "a.c");
    struct row {
        const char* label;
        std::vector<std::string> options;
        std::vector<std::string> fields;
    };
    // The first row gives only the fixed fields. The second gives every optional option in the
    // reverse of their body order. This shows that the client fixes the body order itself,
    // whatever order the command line uses. -s shows up as the "security" field.
    const row rows[] = {
        {"none", {"--limit", "4"}, {"token", "maxmatches", "sensitivity", "mode", "hashes"}},
        {"all, given in reverse",
         {"--chaos-monkey", "c m", "--blind", "--fields", "url,match", "-s", "--whitelist", "w&1"},
         {"token", "maxmatches", "sensitivity", "mode", "hashes", "w", "security", "fields",
          "blind", "chaos-monkey"}},
    };
    for (const row& r : rows) {
        const std::size_t before = server.request_count();
        std::vector<std::string> options = r.options;
        options.push_back("a.c");
        const process_result result = cli.run(scan_args(server.url(), options));
        EXPECT_EQ(result.status, 0) << r.label << result.err;
        EXPECT_EQ(result.out, "[]\n") << r.label;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1) << r.label;
        const recorded_request& request = requests.back();
        EXPECT_EQ(request.field_names(), r.fields) << r.label;
        EXPECT_EQ(request.field("token"), token) << r.label;
        EXPECT_EQ(request.field("mode"), "normal") << r.label;
        // The fingerprint in "hashes" is only checked to be present; its content is covered by the
        // fingerprint tests.
        EXPECT_FALSE(request.field("hashes").empty()) << r.label;
    }
    const auto requests = server.requests();
    // --limit 4 is sent as maxmatches, and sensitivity is 6 when no option sets it.
    EXPECT_EQ(requests[0].field("maxmatches"), "4");
    EXPECT_EQ(requests[0].field("sensitivity"), "6");
    // field() yields decoded values. "w&1" comes back whole, which means the "&" was encoded and
    // did not split the field.
    EXPECT_EQ(requests[1].field("w"), "w&1");
    EXPECT_EQ(requests[1].field("chaos-monkey"), "c m");
    EXPECT_EQ(requests[1].field("fields"), "url,match");
}

TEST(web_scan_test, worker_threads_share_the_hosts_round_robin) {
    test_server first;
    test_server second;
    // Slow answers keep every worker busy, so each of the four takes part.
    answer slow = answer::with_fault(fault::slow);
    slow.delay = std::chrono::milliseconds(150);
    first.respond(slow);
    second.respond(slow);
    cli_run cli;
    // Twelve files with distinct seeds, so each is fingerprinted separately.
    for (int i = 0; i < 12; ++i) write_source(cli, fmt::format("src/f{}.c", i), i);
    const process_result result =
        cli.run(scan_args(first.url() + ", " + second.url(), {"--threads", "4", "src"}));
    EXPECT_EQ(result.status, 0) << result.err;
    // Each file yields exactly one request, split between the two hosts.
    EXPECT_EQ(first.request_count() + second.request_count(), 12u);
    // Threads 0 and 2 talk to the first host, 1 and 3 to the second, each on its own connection.
    EXPECT_GE(first.connection_count(), 1u);
    EXPECT_LE(first.connection_count(), 2u);
    EXPECT_GE(second.connection_count(), 1u);
    EXPECT_LE(second.connection_count(), 2u);
}

TEST(web_scan_test, simulated_network_failures_are_retried_over_many_requests) {
    test_server server;
    cli_run cli;
    for (int i = 0; i < 30; ++i) write_source(cli, fmt::format("src/f{}.c", i), i);
    // With 20 attempts a file fails completely once in a million runs.
    const process_result result = cli.run(
        scan_args(server.url(), {"--network-failures", "--retry", "20", "--threads", "2", "src"}));
    EXPECT_EQ(result.status, 0) << result.err;
    std::size_t answers = 0;
    // Counts the occurrences of "[]\n" in stdout. Moving one byte past each match is enough,
    // because the pattern cannot overlap itself.
    for (std::size_t pos = 0; (pos = result.out.find("[]\n", pos)) != std::string::npos; ++pos) {
        ++answers;
    }
    EXPECT_EQ(answers, 30u) << result.out;
    // Every other attempt fails on average, and each failed attempt was a real transfer.
    EXPECT_GT(server.request_count(), 30u);
}

TEST(web_scan_test, each_faulty_answer_becomes_its_failure_line_or_message) {
    test_server server;
    cli_run cli;
    write_source(cli, "a.c");
    // A 700 ms delay that must still count as a normal answer under the client's default timeout.
    answer slow = answer::with_fault(fault::slow, "{\"match\":\"none\"}");
    slow.delay = std::chrono::milliseconds(700);
    struct row {
        const char* label;
        answer reply;
        int status;
        std::string out;
        std::string err;  // an ECMAScript pattern
    };
    // Empty or blank bodies give an "empty response" reason. Bodies that are not the expected
    // JSON, such as "[1]" with a leading space or an HTML error page, are echoed in a "response"
    // field. All of these keep status 0. Only a connection closed without an answer ends the run
    // with status 1.
    const row rows[] = {
        {"empty body", answer::with_fault(fault::empty_body), 0,
         "{\"filename\":\"a.c\",\"match\":\"none\",\"reason\":\"empty response (token "
         "invalid?)\"}\n",
         ""},
        {"white space only", answer::with_fault(fault::white_space_only), 0,
         "{\"filename\":\"a.c\",\"match\":\"none\",\"reason\":\"empty response (token "
         "invalid?)\"}\n",
         ""},
        {"leading space", answer::with_fault(fault::leading_space, "[1]"), 0,
         "{\"filename\":\"a.c\",\"match\":\"none\",\"reason\":\"invalid response\", "
         "\"response\":\" [1]\"}\n",
         ""},
        {"HTML 500", answer::with_fault(fault::html_500), 0,
         "{\"filename\":\"a.c\",\"match\":\"none\",\"reason\":\"invalid response\", "
         "\"response\":\"<html><head><title>500 Internal Server Error</title></head><body><h1>"
         "Internal Server Error</h1></body></html>\"}\n",
         ""},
        {"closed without an answer", answer::with_fault(fault::close_connection), 1, "",
         R"(web request failed: Server returned nothing \(no headers, no data\) \(2 retries, thread \d+\)\n)"},
        {"slow answer", slow, 0, "{\"filename\":\"a.c\",\"match\":\"none\"}\n", ""},
    };
    for (const row& r : rows) {
        // Each row replaces the server's answer before running the same scan again.
        server.respond(r.reply);
        // --retry 2 is what makes the closed-connection row report "2 retries".
        const process_result result = cli.run(scan_args(server.url(), {"--retry", "2", "a.c"}));
        EXPECT_EQ(result.status, r.status) << r.label;
        EXPECT_EQ(result.out, r.out) << r.label;
        // An empty pattern only matches empty stderr, because regex_match must cover the whole
        // string.
        EXPECT_TRUE(std::regex_match(result.err, std::regex(r.err))) << r.label << result.err;
    }
}

TEST(web_scan_test, grep_prints_one_block_per_match_with_the_marked_lines) {
    test_server server;
    // The handler chooses by the "m" field. Mirror requests for m1 and m2 get source text, and any
    // other request, which here is the scan, gets three result lines.
    server.respond([](const recorded_request& r) {
        if (r.field("m") == "m1") return answer::json("int a;\n==>int x = 1;\n  ==>y\n==>  z;");
        if (r.field("m") == "m2") return answer::json("no marked line");
        return answer::json(
            "{\"match\":\"none\"}\n"
            "{\"match\":\"partial\",\"mid\":\"m1\",\"url\":\"u1\",\"author\":\"a1\","
            "\"artifact\":\"x1\",\"license\":\"MIT\"}\n"
            "{\"match\":\"full\",\"mid\":\"m2\",\"url\":\"u2\",\"author\":\"a2\","
            "\"artifact\":\"x2\",\"license\":\"GPL\"}");
    });
    cli_run cli;
    write_source(cli, "a.c");
    const process_result result = cli.run(scan_args(server.url(), {"--grep", "a.c"}));
    EXPECT_EQ(result.status, 0) << result.err;
    // Each match other than "none" prints a header line, an empty line, the lines that start with
    // "==>" with the marker turned into three spaces, and another empty line. "  ==>y" does not
    // start with the marker and is left out. m2 has no marked line, so its block is header plus
    // two empty lines.
    EXPECT_EQ(result.out,
              "x1 by a1 under MIT license (u1)\n\n   int x = 1;\n     z;\n\n"
              "x2 by a2 under GPL license (u2)\n\n\n");
    const auto requests = server.requests();
    // One scan request plus one mirror request each for m1 and m2; the "none" line triggers no
    // mirror request.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].body, fmt::format("token={}&m=m1&marker=%3D%3D%3E", token));
    EXPECT_EQ(requests[2].field("m"), "m2");

    // A match without "url" ends the run before any mirror request.
    server.respond(
        answer::json("{\"match\":\"full\",\"mid\":\"m1\",\"author\":\"a\",\"artifact\":\"x\","
                     "\"license\":\"MIT\"}"));
    const process_result broken = cli.run(scan_args(server.url(), {"--grep", "a.c"}));
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_FALSE(broken.err.empty());
    // The fourth request is the broken scan itself; no mirror request follows it.
    EXPECT_EQ(server.request_count(), 4u);
}

TEST(web_scan_test, debug_log_never_shows_the_token) {
    test_server server;
    cli_run cli;
    write_source(cli, "a.c");
    server.respond(answer::json("{\"match\":\"none\"}"));
    const process_result result =
        cli.run(scan_args(server.url(), {"--debug", "--retry", "1", "a.c"}));
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string log = cli.log();
    // The logged URL gains a trailing "/", and the token shows only its first two characters
    // followed by asterisks.
    EXPECT_NE(log.find("request, url: " + server.url() + "/, token: Su********"), std::string::npos)
        << log;
    EXPECT_NE(log.find("(CURL) => send data size: "), std::string::npos) << log;
    EXPECT_EQ(log.find(token), std::string::npos) << log;
}

}  // namespace
}  // namespace korvex::test
