// The libcurl connection against real loopback servers: bodies on the wire, hosts, retries,
// simulated failures, TLS, answer faults, proxies and what the debug log may show.
#include "web/web_curl.h"

#include "support/tinyproxy.h"
#include "web/loopback_fixture.h"
#include "web/requests.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <atomic>

namespace korvex::test {
namespace {

using web_curl_test = loopback_test;

TEST_F(web_curl_test, scan_request_reaches_the_server_as_a_form_with_fields_in_order) {
    query.whitelist = "my list";
    query.security = true;
    query.fields = "url,match";
    query.blind = true;
    query.chaos_monkey = "slow";
    server.respond(answer::json("[{\"match\":\"none\"}]"));

    const auto connection = make_web(settings);
    EXPECT_EQ(request_scan(*connection, query, "PAYLOAD_text-1~"), "[{\"match\":\"none\"}]");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const recorded_request& r = requests[0];
    EXPECT_EQ(r.path, "/");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.field_names(),
              (std::vector<std::string>{"token", "maxmatches", "sensitivity", "mode", "hashes", "w",
                                        "security", "fields", "blind", "chaos-monkey"}));
    EXPECT_EQ(r.field("token"), secret_token);
    EXPECT_EQ(r.field("hashes"), "PAYLOAD_text-1~");
    EXPECT_EQ(r.field("w"), "my list");
    EXPECT_EQ(r.field("fields"), "url,match");
}

TEST_F(web_curl_test, worker_connections_take_host_entries_round_robin) {
    test_server second;
    test_server third;
    settings.hosts = {server.url(), second.url(), third.url()};
    for (std::size_t k = 0; k < 8; ++k) {
        const auto connection = make_web_for_thread(settings, k);
        request_scan(*connection, query, fmt::format("thread{}", k));
    }
    const auto hashes_seen = [](const test_server& s) {
        std::vector<std::string> seen;
        for (const auto& r : s.requests()) seen.push_back(r.field("hashes"));
        return seen;
    };
    EXPECT_EQ(hashes_seen(server), (std::vector<std::string>{"thread0", "thread3", "thread6"}));
    EXPECT_EQ(hashes_seen(second), (std::vector<std::string>{"thread1", "thread4", "thread7"}));
    EXPECT_EQ(hashes_seen(third), (std::vector<std::string>{"thread2", "thread5"}));
}

TEST_F(web_curl_test, host_entry_ending_in_a_slash_posts_to_a_double_slash) {
    settings.hosts = {server.url() + "/"};
    const auto connection = make_web(settings);
    request_scan(*connection, query, "h");
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].path, "//");
}

TEST_F(web_curl_test, retry_count_is_the_total_number_of_transfers) {
    server.respond(answer::with_fault(fault::close_connection));
    for (const int retries : {1, 3}) {
        const std::size_t before = server.request_count();
        settings.attempts = retries;
        const auto connection = make_web(settings);
        try {
            connection->post(connection->base_url, "token=x");
            ADD_FAILURE() << "no failure with --retry " << retries;
        } catch (const web::web_operation_failed& e) {
            EXPECT_EQ(std::string(e.what()),
                      fmt::format("web request failed: Server returned nothing (no headers, no "
                                  "data) ({} retries, thread {})",
                                  retries, thread_id()));
        }
        EXPECT_EQ(server.request_count() - before, static_cast<std::size_t>(retries));
        EXPECT_EQ(server.connection_count(), server.request_count()) << "one connection each";
    }

    // No transfer at all: the empty answer is then judged as a refused token.
    settings.attempts = 0;
    const std::size_t before = server.request_count();
    const auto connection = make_web(settings);
    EXPECT_EQ(connection->post(connection->base_url, "token=x"), "");
    EXPECT_THROW(request_scan(*connection, query, "h"), web::web_response_empty);
    EXPECT_EQ(server.request_count(), before);
}

TEST_F(web_curl_test, a_retry_after_failures_returns_the_answer_and_logs_what_is_left) {
    capture_log();
    settings.trace = true;
    server.queue(answer::with_fault(fault::close_connection));
    server.queue(answer::with_fault(fault::close_connection));
    server.respond(answer::json("[\"third\"]"));
    const auto connection = make_web(settings);
    EXPECT_EQ(request_scan(*connection, query, "h"), "[\"third\"]");
    EXPECT_EQ(server.request_count(), 3u);
    const std::string log = log_text();
    EXPECT_NE(log.find("retrying, left: 2"), std::string::npos) << log;
    EXPECT_NE(log.find("retrying, left: 1"), std::string::npos) << log;
}

TEST_F(web_curl_test, connection_is_reused_for_consecutive_requests) {
    const auto connection = make_web(settings);
    for (int i = 0; i < 3; ++i) request_scan(*connection, query, "h");
    EXPECT_EQ(server.request_count(), 3u);
    EXPECT_EQ(server.connection_count(), 1u);
}

TEST_F(web_curl_test, simulated_network_failures_fail_about_one_request_in_eight) {
    settings.simulate_failures = true;
    settings.attempts = 3;
    std::atomic<int> served{0};
    server.respond(
        [&served](const recorded_request&) { return answer::json(fmt::format("[{}]", ++served)); });
    const auto connection = make_web(settings);
    const std::string expected_failure =
        fmt::format("web request failed: Timeout was reached (3 retries, thread {})", thread_id());
    int failures = 0;
    for (int i = 0; i < 200; ++i) {
        const int served_before = served;
        try {
            const std::string answer = request_scan(*connection, query, "h");
            // Only the body of the last transfer is kept, never the sum of all attempts.
            EXPECT_EQ(answer, fmt::format("[{}]", served.load()));
            EXPECT_LE(served - served_before, 3);
        } catch (const web::web_operation_failed& e) {
            ++failures;
            EXPECT_EQ(e.what(), expected_failure);
            EXPECT_EQ(served - served_before, 3) << "every attempt is a real transfer";
        }
    }
    // Three even draws in a row: p = 1/8, so about 25 of 200 (a wide band against flakiness).
    EXPECT_GE(failures, 5);
    EXPECT_LE(failures, 60);
}

TEST(web_curl_tls_test, certificate_is_verified_unless_verification_is_off) {
    test_server server(test_server::scheme::https);
    connection_settings settings;
    settings.hosts = {server.url()};
    settings.token = "t";
    settings.attempts = 1;
    const scan_query query;

    const auto verifying = make_web(settings);
    try {
        request_scan(*verifying, query, "h");
        ADD_FAILURE() << "self-signed certificate accepted";
    } catch (const web::web_operation_failed& e) {
        EXPECT_NE(std::string(e.what()).find("SSL"), std::string::npos) << e.what();
    }
    EXPECT_EQ(server.request_count(), 0u);

    settings.ssl_verify = false;
    const auto trusting = make_web(settings);
    EXPECT_EQ(request_scan(*trusting, query, "h"), "[]");
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(web_curl_test, each_answer_fault_gives_its_exception) {
    settings.attempts = 1;
    answer slow = answer::with_fault(fault::slow, "[\"late\"]");
    slow.delay = std::chrono::milliseconds(700);
    struct row {
        const char* label;
        answer reply;
        std::string expected;  // the answer, or the exception message
    };
    const row rows[] = {
        {"trailing white space is removed", answer::json("[1] \t\r\n\v\f\n"), "[1]"},
        {"empty body", answer::with_fault(fault::empty_body),
         "web exception: empty response (token invalid?)"},
        {"white space only", answer::with_fault(fault::white_space_only),
         "web exception: empty response (token invalid?)"},
        {"leading space", answer::with_fault(fault::leading_space, "[1]"),
         "web exception: response invalid:  [1]"},
        {"HTML 500", answer::with_fault(fault::html_500),
         "web exception: response invalid: <html><head><title>500 Internal Server "
         "Error</title></head><body><h1>Internal Server Error</h1></body></html>"},
        {"closed without an answer", answer::with_fault(fault::close_connection),
         fmt::format("web request failed: Server returned nothing (no headers, no data) (1 "
                     "retries, thread {})",
                     thread_id())},
        {"slow answer", slow, "[\"late\"]"},
        {"an error status with a JSON body is an answer",
         [] {
             answer a = answer::json("{\"error\":\"busy\"}");
             a.status = 503;
             return a;
         }(),
         "{\"error\":\"busy\"}"},
    };
    const auto connection = make_web(settings);
    for (const row& r : rows) {
        server.respond(r.reply);
        std::string outcome;
        try {
            outcome = request_scan(*connection, query, "h");
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, r.expected) << r.label;
    }
}

TEST_F(web_curl_test, proxy_with_basic_authentication_carries_the_request) {
    if (!tinyproxy::available()) GTEST_SKIP() << tinyproxy::binary << " is not installed";
    tinyproxy proxy("proxyuser", "s3cret-pass");
    settings.proxy_url = fmt::format("127.0.0.1:{}", proxy.port());
    settings.proxy_credentials = "proxyuser:s3cret-pass";

    const auto connection = make_web(settings);
    EXPECT_EQ(request_scan(*connection, query, "h"), "[]");
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_NE(server.requests()[0].header("Via").find("tinyproxy"), std::string::npos);
    EXPECT_EQ(server.requests()[0].field("token"), secret_token);

    settings.proxy_credentials = "proxyuser:wrong";
    const auto refused = make_web(settings);
    // The proxy answers 407 and closes at once; depending on timing libcurl reads that page
    // (an invalid answer) or a reset connection (a failed transfer). Either way it is refused.
    try {
        request_scan(*refused, query, "h");
        ADD_FAILURE() << "wrong proxy credentials accepted";
    } catch (const web::web_response_invalid& e) {
        EXPECT_NE(e.response().find("407"), std::string::npos) << e.response();
    } catch (const web::web_operation_failed& e) {
        EXPECT_NE(std::string(e.what()).find("(3 retries"), std::string::npos) << e.what();
    }
    EXPECT_EQ(server.request_count(), 1u) << "nothing passed the proxy";
}

TEST_F(web_curl_test, debug_log_traces_transfers_without_secrets) {
    capture_log();
    settings.trace = true;
    settings.hosts = {fmt::format("http://hostuser:hostpass@127.0.0.1:{}", server.port())};
    server.respond([](const recorded_request& r) {
        return answer::json(r.has_field("m") ? "source ==> line" : "[]");
    });
    const auto connection = make_web(settings);
    request_scan(*connection, query, "payload");
    request_mirror(*connection, "mid1", "==>");

    const std::string log = log_text();
    const std::string url = fmt::format("http://hostuser:********@127.0.0.1:{}/", server.port());
    EXPECT_NE(log.find(fmt::format("request, url: {}, token: Su********, txistorra size: 7", url)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(fmt::format("request mirror, url : {}, token: Su********, mirror_id size: 4",
                                   url)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(CURL) == info: "), std::string::npos) << log;
    EXPECT_NE(log.find("(CURL) => send header size: "), std::string::npos) << log;
    EXPECT_NE(log.find("(CURL) <= recv data size: "), std::string::npos) << log;
    EXPECT_EQ(log.find(secret_token), std::string::npos) << log;
    EXPECT_EQ(log.find("hostpass"), std::string::npos) << log;
}

}  // namespace
}  // namespace korvex::test
