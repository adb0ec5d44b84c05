// The one-shot server actions through the built client: mirror, list actions, retries, TLS and
// proxies, seen from a loopback server.
#include "e2e/cli_run.h"
#include "support/test_server.h"
#include "support/tinyproxy.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <regex>

namespace korvex::test {
namespace {

// Every request body is expected to begin with "token=" followed by this value, and the debug log
// test checks that the full value is never logged.
constexpr const char* token = "Sup3rSecr3";

// Puts the --host and --token options ahead of the action's own arguments. Every run in this file
// talks to the one loopback server with the same token.
std::vector<std::string> with_server(const std::string& host, std::vector<std::string> more) {
    std::vector<std::string> args{"--host", host, "--token", token};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(web_actions_test, mirror_prints_plain_text_and_sends_id_and_escaped_marker) {
    test_server server;
    // The answer ends in "\r\n\n". The expected output below shows that the carriage return and
    // the trailing empty line are dropped, and that a single newline ends the printed text.
    server.respond(answer::json("int a;\n==> int b;\r\n\n"));
    cli_run cli;
    const process_result result = cli.run(with_server(server.url(), {"--mirror", "abc123"}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "int a;\n==> int b;\n");
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/");
    // The body is form-encoded with its fields in the order token, m, marker. The marker "==>"
    // travels percent-encoded as %3D%3D%3E.
    EXPECT_EQ(server.requests()[0].body, fmt::format("token={}&m=abc123&marker=%3D%3D%3E", token));

    // A host entry that already ends in "/" gets a second one.
    const process_result slashed = cli.run(with_server(server.url() + "/", {"--mirror", "m"}));
    EXPECT_EQ(slashed.status, 0) << slashed.err;
    EXPECT_EQ(server.requests().back().path, "//");
}

TEST(web_actions_test, retry_counts_transfers_and_reports_the_last_failure) {
    test_server server;
    // Every connection is closed without an answer, so each attempt fails in the same way.
    server.respond(answer::with_fault(fault::close_connection));
    cli_run cli;
    // For each retry count, the number of new connections must equal that count. So --retry N
    // means N transfers in all, not one transfer plus N retries.
    for (const int retries : {1, 3}) {
        // connection_count accumulates over the server's whole life, so each pass measures from
        // this snapshot.
        const std::size_t before = server.connection_count();
        const process_result result = cli.run(
            with_server(server.url(), {"--retry", std::to_string(retries), "--mirror", "m"}));
        EXPECT_EQ(result.status, 1) << retries;
        EXPECT_EQ(result.out, "") << retries;
        // regex_match must cover the whole of stderr, so the error is exactly one line. The thread
        // number may be any value.
        EXPECT_TRUE(std::regex_match(
            result.err,
            std::regex(fmt::format(R"(web request failed: Server returned nothing \(no headers, )"
                                   R"(no data\) \({} retries, thread \d+\)\n)",
                                   retries))))
            << result.err;
        EXPECT_EQ(server.connection_count() - before, static_cast<std::size_t>(retries));
    }
    // With --retry 0 no connection is opened at all, and the client reports an empty response
    // instead of a transfer error.
    const std::size_t before = server.connection_count();
    const process_result none =
        cli.run(with_server(server.url(), {"--retry", "0", "--mirror", "m"}));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "web exception: empty response (token invalid?)\n");
    EXPECT_EQ(server.connection_count(), before);
}

TEST(web_actions_test, certificate_check_is_on_by_default_and_can_be_switched_off) {
    // The HTTPS server presents a certificate signed by its own CA, which the client does not
    // trust unless told to.
    test_server server(test_server::scheme::https);
    cli_run cli;
    const process_result verified =
        cli.run(with_server(server.url(), {"--retry", "1", "--mirror", "m"}));
    EXPECT_EQ(verified.status, 1);
    // rfind at position 0 is a prefix check; only the "SSL" start of the library's error text is
    // fixed.
    EXPECT_EQ(verified.err.rfind("web request failed: SSL", 0), 0u) << verified.err;
    // The handshake fails before any HTTP request reaches the server.
    EXPECT_EQ(server.request_count(), 0u);

    server.respond(answer::json("source"));
    const process_result trusted =
        cli.run(with_server(server.url(), {"--ssl-verify", "0", "--mirror", "m"}));
    EXPECT_EQ(trusted.status, 0) << trusted.err;
    EXPECT_EQ(trusted.out, "source\n");
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(web_actions_test, a_private_ca_is_trusted_from_a_file_or_a_directory) {
    test_server server(test_server::scheme::https);
    const test_server other(test_server::scheme::https);  // its CA signed another certificate
    server.respond(answer::json("source"));
    cli_run cli;
    struct row {
        const char* label;
        std::vector<std::string> options;
        int status;
    };
    // Only the rows that give the server's own CA, as a file or as a directory, succeed. The
    // fourth row gives a valid CA that simply did not sign this certificate.
    const std::vector<row> rows = {
        {"without the CA", {}, 1},
        {"--ca-cert", {"--ca-cert", server.ca_path()}, 0},
        {"--ca-path", {"--ca-path", server.ca_dir()}, 0},
        {"a CA that did not sign it", {"--ca-cert", other.ca_path()}, 1},
    };
    for (const row& r : rows) {
        std::vector<std::string> args = r.options;
        // --retry 1 keeps each failing row to a single handshake attempt.
        args.insert(args.end(), {"--retry", "1", "--mirror", "m"});
        const process_result result = cli.run(with_server(server.url(), args));
        EXPECT_EQ(result.status, r.status) << r.label << ": " << result.err;
        if (r.status == 0) {
            EXPECT_EQ(result.out, "source\n") << r.label;
        } else {
            EXPECT_EQ(result.err.rfind("web request failed: SSL", 0), 0u) << r.label << result.err;
        }
    }
    // Only the two passing rows reach the server; the failing ones stop at the handshake.
    EXPECT_EQ(server.request_count(), 2u);

    // The configuration file names the CA as well.
    const temp_dir config_dir;
    const std::string config =
        config_dir.write_file("korvex.conf", "[CLI]\ncli_ca_cert = " + server.ca_path() + "\n");
    // No --ca-cert is given on the command line, so success here can only come from the
    // cli_ca_cert entry in the [CLI] section.
    EXPECT_EQ(cli.run(with_server(server.url(), {"--config", config, "--mirror", "m"})).status, 0);
}

TEST(web_actions_test, a_stalled_server_ends_with_the_time_out_message) {
    test_server server;
    // The 4000 ms delay outlasts the client's --timeout 1, so the run must end with the timeout
    // error rather than with the "late" body.
    answer stalled = answer::with_fault(fault::slow, "late");
    stalled.delay = std::chrono::milliseconds(4000);
    server.respond(stalled);
    cli_run cli;
    const process_result result =
        cli.run(with_server(server.url(), {"--timeout", "1", "--retry", "1", "--mirror", "m"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(std::regex_match(
        result.err,
        std::regex(R"(web request failed: Timeout was reached \(1 retries, thread \d+\)\n)")))
        << result.err;
}

TEST(web_actions_test, list_actions_send_their_bodies_and_print_the_answer) {
    test_server server;
    server.respond(answer::json("[{\"ok\":1}]"));
    cli_run cli;
    // This prefix is shared by every expected body below.
    const std::string t = fmt::format("token={}", token);
    struct row {
        std::vector<std::string> args;
        std::string body;
    };
    // Each row pairs options with the exact body. Values are percent-encoded: space as %20, comma
    // as %2C, "&" as %26, "=" as %3D. --whitelist-ls without a name still sends an empty wl field
    // together with wlon=1.
    const row rows[] = {
        {{"--cpe", "a b,c"}, t + "&cpe=a%20b%2Cc"},
        {{"--whitelist-ls"}, t + "&wl=&wlon=1"},
        {{"--whitelist-ls", "wl 1"}, t + "&wl=wl%201&wlon=1"},
        {{"--whitelist", "a&b", "--whitelist-add", "r=1"}, t + "&w=a%26b&wa=r%3D1"},
        {{"--whitelist", "wl", "--whitelist-rm", "r1"}, t + "&w=wl&wr=r1"},
        {{"--score-list-set", "linux,linux_kernel,9999"},
         t + "&score-list-set=linux%2Clinux_kernel%2C9999"},
        {{"--score-list-clear", "linux,linux_kernel"},
         t + "&score-list-clear=linux%2Clinux_kernel"},
        {{"--score-list-ls"}, t + "&score-list-ls=1"},
    };
    for (const row& r : rows) {
        const process_result result = cli.run(with_server(server.url(), r.args));
        EXPECT_EQ(result.status, 0) << r.args[0] << result.err;
        EXPECT_EQ(result.out, "[{\"ok\":1}]\n") << r.args[0];
        // requests().back() belongs to this row, because each row sends exactly one request, as
        // the count check after the loop confirms.
        EXPECT_EQ(server.requests().back().body, r.body) << r.args[0];
    }
    EXPECT_EQ(server.request_count(), std::size(rows));

    const process_result pretty =
        cli.run(with_server(server.url(), {"--pretty", "--score-list-ls"}));
    // --pretty re-indents the JSON answer with four spaces per level instead of echoing it as
    // received.
    EXPECT_EQ(pretty.out, "[\n    {\n        \"ok\": 1\n    }\n]\n");
}

TEST(web_actions_test, whitelist_edits_require_a_whitelist_and_send_nothing) {
    test_server server;
    cli_run cli;
    // Each edit option used without --whitelist is refused with status 1 and the message names the
    // option. The count check after the loop shows that no request was sent.
    for (const std::string option : {"--whitelist-add", "--whitelist-rm"}) {
        const process_result result = cli.run(with_server(server.url(), {option, "r1"}));
        EXPECT_EQ(result.status, 1) << option;
        EXPECT_EQ(result.err, option + " requires --whitelist\n");
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(web_actions_test, proxy_options_route_requests_through_an_authenticating_proxy) {
    // The test is skipped when the proxy program is absent, instead of failing.
    if (!tinyproxy::available()) GTEST_SKIP() << tinyproxy::binary << " is not installed";
    tinyproxy proxy("proxyuser", "Pr0xyPass");
    test_server server;
    cli_run cli;
    // This protected form of the proxy password is used by the --proxy-secure-pass row. If it were
    // empty, that row would test nothing, so the test stops.
    const std::string secure_pass = cli.secure_password("Pr0xyPass");
    ASSERT_FALSE(secure_pass.empty());

    const std::string port = std::to_string(proxy.port());
    struct row {
        const char* label;
        std::vector<std::string> credentials;
        bool passes;
    };
    const row rows[] = {
        {"plain password", {"--proxy-user", "proxyuser", "--proxy-pass", "Pr0xyPass"}, true},
        {"protected password",
         {"--proxy-user", "proxyuser", "--proxy-secure-pass", secure_pass},
         true},
        {"wrong password", {"--proxy-user", "proxyuser", "--proxy-pass", "nope"}, false},
    };
    for (const row& r : rows) {
        const std::size_t before = server.request_count();
        std::vector<std::string> args{"--proxy-host", "127.0.0.1", "--proxy-port",
                                      port,           "--mirror",  "m"};
        args.insert(args.end(), r.credentials.begin(), r.credentials.end());
        const process_result result = cli.run(with_server(server.url(), args));
        if (r.passes) {
            EXPECT_EQ(result.status, 0) << r.label << result.err;
            // No answer was configured on the server, and its default reply prints as "[]".
            EXPECT_EQ(result.out, "[]\n") << r.label;
            ASSERT_EQ(server.request_count(), before + 1) << r.label;
            // The proxy adds a Via header naming itself, which shows that the request went through
            // it and not straight to the server.
            EXPECT_NE(server.requests().back().header("Via").find("tinyproxy"), std::string::npos)
                << r.label;
        } else {
            // The proxy's refusal is either read as its 407 page or seen as a reset connection.
            EXPECT_TRUE(result.out.find("407") != std::string::npos ||
                        result.err.rfind("web request failed: ", 0) == 0)
                << r.label << result.out << result.err;
            // A request refused at the proxy never reaches the server.
            EXPECT_EQ(server.request_count(), before) << r.label;
        }
    }
}

}  // namespace
}  // namespace korvex::test
