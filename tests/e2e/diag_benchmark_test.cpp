// The no-match test and the benchmark through the built client: start lines, the progress bar
// drawn in place, the search for the best thread count, and every way a measurement fails.
#include "e2e/cli_run.h"
#include "support/test_server.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace korvex::test {
namespace {

constexpr const char* token = "Sup3rSecr3";
constexpr const char* no_match = R"([{"match":"none"}])";
// A printf "%g" number.
constexpr const char* g_number = "[0-9]+(\\.[0-9]+)?(e[-+][0-9]+)?";

std::vector<std::string> args_for(const std::string& host, std::vector<std::string> more) {
    std::vector<std::string> args{"--host", host, "--token", token, "--retry", "1"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::string bar(const std::string& label, int count) {
    const int filled = count * 50 / 100;
    return label + "[" + std::string(filled, '=') + std::string(50 - filled, ' ') + "]";
}

// Each line as it is left on a terminal: what the last carriage return drew.
std::vector<std::string> screen_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(
            line.substr(line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1));
    }
    return lines;
}

TEST(diag_benchmark_test, nomatch_test_draws_its_bar_in_place_then_the_summary) {
    test_server server;
    server.respond(answer::json(no_match));
    cli_run cli;
    struct row {
        const char* label;
        std::vector<std::string> options;
        const char* bar_label;
        const char* started;
    };
    const row rows[] = {
        {"four threads", {"--threads", "4"}, "  4 threads: ", "starting 4 threads"},
        // 128 simultaneous connections would overrun the test server's listen backlog; --grep
        // brings the capped count down to one worker while the label keeps the request.
        {"capped at 128, then one under --grep",
         {"--grep", "--threads", "200"},
         "200 threads: ",
         "starting 1 threads"},
    };
    for (const row& r : rows) {
        const std::size_t before = server.request_count();
        std::vector<std::string> options = r.options;
        options.insert(options.end(), {"--debug", "--test-nomatch"});
        const process_result result = cli.run(args_for(server.url(), options));
        ASSERT_EQ(result.status, 0) << r.label << "\n" << result.err;

        std::string expected = "Starting KORVEX nomatch test against: " + server.url() +
                               "\nScanning 100 pseudo-files\n";
        for (int count = 1; count <= 100; ++count) expected += "\r" + bar(r.bar_label, count);
        expected += "\r" + bar(r.bar_label, 100) + " ";
        ASSERT_EQ(result.out.substr(0, expected.size()), expected) << r.label;
        EXPECT_TRUE(std::regex_match(
            result.out.substr(expected.size()),
            std::regex(fmt::format("{0} fps\n\nTest completed in {0} seconds\nScan performance: "
                                   "{0} files per second\n",
                                   g_number))))
            << r.label << "\n"
            << result.out.substr(expected.size());
        EXPECT_EQ(server.request_count() - before, 100U) << r.label;
        EXPECT_NE(cli.log().find(r.started), std::string::npos) << r.label;
    }
    // Every pseudo-file is new, so no two requests carry the same fingerprint.
    const auto requests = server.requests();
    std::set<std::string> hashes;
    for (const recorded_request& request : requests) hashes.insert(request.field("hashes"));
    EXPECT_EQ(hashes.size(), requests.size());
    EXPECT_NE(cli.log().find("number of threads capped at: 128"), std::string::npos);
    EXPECT_NE(cli.log().find("number of threads capped at: 1\n"), std::string::npos);
}

TEST(diag_benchmark_test, a_match_or_a_lost_server_fails_the_measurement) {
    const std::string got_nothing =
        "web request failed: Server returned nothing \\([^)]*\\) \\(1 retries, thread [0-9]+\\)";
    struct row {
        const char* label;
        std::string action;
        int answers_before_failing;
        fault failure;
        std::string failure_body;
        // What follows the start line and the bars, as a pattern.
        std::string tail;
    };
    const std::string one_thread = fmt::format("\r  1 threads: \\[={{50}}\\] {} fps\n", g_number);
    // The bar as far as it got when the measurement failed, if it got anywhere.
    const std::string failed = "(\r  [12] threads: \\[=* *\\])?\nBenchmark failed:\n  ";
    const row rows[] = {
        {"nomatch test, a match", "--test-nomatch", 0, fault::none,
         R"([{"match":"file","id":"x"}])",
         failed + "scan exception: invalid response, response: "
                  "\\[\\{\"match\":\"file\",\"id\":\"x\"\\}\\]"},
        {"nomatch test, server gone", "--test-nomatch", 30, fault::close_connection, "",
         failed + got_nothing},
        {"benchmark, server gone at once", "--test-benchmark", 0, fault::close_connection, "",
         failed + got_nothing + "no optimal configuration found\n"},
        {"benchmark, server gone in the second measurement", "--test-benchmark", 130,
         fault::close_connection, "",
         one_thread + failed + got_nothing +
             fmt::format("optimal configuration: 1 threads \\({} fps\\)\n", g_number)},
    };
    for (const row& r : rows) {
        test_server server;
        std::atomic<int> answered{0};
        server.respond([&](const recorded_request&) {
            if (answered++ < r.answers_before_failing) return answer::json(no_match);
            return answer::with_fault(r.failure, r.failure_body);
        });
        cli_run cli;
        const process_result result = cli.run(args_for(server.url(), {"-t", "1", r.action}));
        EXPECT_EQ(result.status, 1) << r.label << "\n" << result.err;
        EXPECT_EQ(result.err, "") << r.label;
        // Keep only the last bar drawn before each line end.
        const std::string out = std::regex_replace(result.out, std::regex("\r[^\r\n]*(?=\r)"), "");
        const std::string start = r.action == "--test-nomatch"
                                      ? "Starting KORVEX nomatch test against: " + server.url() +
                                            "\nScanning 100 pseudo-files\n"
                                      : "Starting KORVEX benchmark against: " + server.url() + "\n";
        ASSERT_EQ(out.substr(0, start.size()), start) << r.label << "\n" << result.out;
        EXPECT_TRUE(std::regex_match(out.substr(start.size()), std::regex(r.tail)))
            << r.label << "\n"
            << out.substr(start.size());
    }
}

// Answers take 10 ms while at most three requests are in flight, and slow down sharply beyond:
// the throughput climbs up to three threads and drops at four.
TEST(diag_benchmark_test, benchmark_climbs_to_the_fastest_thread_count) {
    test_server server;
    std::atomic<int> in_flight{0};
    server.respond([&](const recorded_request&) {
        const int now = ++in_flight;
        const int delay_ms = now <= 3 ? 10 : 10 * now;
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        --in_flight;
        return answer::json(no_match);
    });
    cli_run cli;
    const process_result result = cli.run(args_for(server.url(), {"--test-benchmark"}));
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = screen_lines(result.out);
    ASSERT_EQ(lines.size(), 6U) << result.out;
    EXPECT_EQ(lines[0], "Starting KORVEX benchmark against: " + server.url());
    std::vector<std::string> fps;
    for (int n = 1; n <= 4; ++n) {
        std::smatch match;
        const std::regex full_bar(
            fmt::format("{:>3} threads: \\[={{50}}\\] ({}) fps", n, g_number));
        ASSERT_TRUE(std::regex_match(lines[n], match, full_bar)) << lines[n];
        fps.push_back(match[1]);
    }
    EXPECT_EQ(lines[5], "optimal configuration: 3 threads (" + fps[2] + " fps)");
    EXPECT_GT(std::stod(fps[2]), std::stod(fps[1]));
    EXPECT_GT(std::stod(fps[1]), std::stod(fps[0]));
    EXPECT_LT(std::stod(fps[3]), std::stod(fps[2]));
}

}  // namespace
}  // namespace korvex::test
