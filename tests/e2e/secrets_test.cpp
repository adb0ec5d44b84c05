// Runs every action of the built client with --debug and every kind of secret at once: a token,
// a proxy password given plainly or in its protected form, and "user:password@" in the host
// entry. None of them may show on standard output, standard error or in the diagnostic log.
#include "e2e/cli_run.h"
#include "fingerprint/proxy_password.h"
#include "support/test_server.h"
#include "support/tinyproxy.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace korvex::test {
namespace {

constexpr const char* token = "T0kS3cr3tX";
constexpr const char* host_password = "H0stS3cretPass";
constexpr const char* proxy_password = "Pr0xyS3cretPass";

std::string source_text(int seed) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += fmt::format("int v{}_{} = f({}, {});\n", seed, i, seed, i);
    return text;
}

TEST(secrets_test, no_action_shows_a_secret_anywhere) {
    test_server server;
    std::atomic<int> in_flight{0};
    server.respond([&](const recorded_request& request) {
        if (request.has_field("m")) return answer::json("int a;\n==>int x = 1;");
        // Answers slow down past three at once, so the benchmark settles quickly.
        const int now = ++in_flight;
        std::this_thread::sleep_for(std::chrono::milliseconds(now <= 3 ? 2 : 10 * now));
        --in_flight;
        return answer::json(
            "{\"match\":\"none\"}\n{\"match\":\"partial\",\"mid\":\"m1\",\"url\":\"u\","
            "\"author\":\"a\",\"artifact\":\"x\",\"license\":\"MIT\"}");
    });
    const bool proxied = tinyproxy::available();
    std::unique_ptr<tinyproxy> proxy;
    if (proxied) proxy = std::make_unique<tinyproxy>("proxyuser", proxy_password);
    const std::string proxy_port = proxied ? std::to_string(proxy->port()) : "1";
    const std::string secure_pass = encrypt_proxy_password(proxy_password);
    const std::string host =
        fmt::format("http://hostuser:{}@127.0.0.1:{}", host_password, server.port());

    cli_run cli;
    cli.dir.write_file("src/a.c", source_text(1));
    cli.dir.write_file("src/b.c", source_text(2));
    const std::string record = [&] {
        const process_result local = cli.run({"--stdout", "src/a.c"});
        EXPECT_EQ(local.status, 0) << local.err;
        return local.out;
    }();

    const std::vector<std::vector<std::string>> actions = {
        {"src"},
        {"--grep", "src/a.c"},
        {"--stdout", "src"},
        {"--stdin"},
        {"--test-cal"},
        {"--mirror", "m1"},
        {"--cpe", "cpe:/a:x:y"},
        {"--whitelist-ls"},
        {"--whitelist", "w", "--whitelist-add", "f0"},
        {"--whitelist", "w", "--whitelist-rm", "f0"},
        {"--score-list-ls"},
        {"--score-list-set", "f0:5"},
        {"--score-list-clear", "f0"},
        {"--test-route"},
        {"-t", "2", "--test-nomatch"},
        {"--test-benchmark"},
        {"--password", proxy_password},
        {"--help"},
        {"--version"},
        {"--credits"},
    };
    const std::vector<std::vector<std::string>> proxy_forms = {
        {"--proxy-user", "proxyuser", "--proxy-pass", proxy_password},
        {"--proxy-user", "proxyuser", "--proxy-secure-pass", secure_pass},
    };
    const std::string secrets[] = {token, host_password, proxy_password, secure_pass};
    int failed_runs = 0;
    for (const auto& form : proxy_forms) {
        for (const auto& action : actions) {
            std::vector<std::string> args = {"--debug",   "--host",       host,
                                             "--token",   token,          "--proxy-host",
                                             "127.0.0.1", "--proxy-port", proxy_port};
            args.insert(args.end(), form.begin(), form.end());
            args.insert(args.end(), action.begin(), action.end());
            const std::string label = fmt::format("{} with {}", fmt::join(action, " "), form[2]);
            cli.options.input = record;
            ::unlink(cli.dir.file("korvex.log").c_str());
            const process_result result = cli.run(args);
            if (result.status != 0) {
                ++failed_runs;
                ADD_FAILURE() << label << ": " << result.err;
            }
            const std::string log = cli.log();
            EXPECT_NE(log.find("| Command Line: "), std::string::npos) << label;
            for (const std::string& secret : secrets) {
                // Printing the protected form is what --password is for.
                const bool printed_on_purpose = action[0] == "--password" && secret == secure_pass;
                if (!printed_on_purpose) {
                    EXPECT_EQ(result.out.find(secret), std::string::npos)
                        << label << ": " << secret;
                }
                EXPECT_EQ(result.err.find(secret), std::string::npos) << label << ": " << secret;
                const std::size_t at = log.find(secret);
                EXPECT_EQ(at, std::string::npos)
                    << label << ": " << secret << " in the log line "
                    << log.substr(log.rfind('\n', at) + 1,
                                  log.find('\n', at) - log.rfind('\n', at));
            }
        }
    }
    // Through a working proxy every action succeeds, so the secrets went where they are used.
    if (proxied) {
        EXPECT_EQ(failed_runs, 0);
    }
}

// A password written into the proxy's URL, on the command line (apart or joined, with or without
// a scheme) or in the configuration file, is masked wherever the log shows the proxy.
TEST(secrets_test, password_inside_a_proxy_url_never_reaches_the_log) {
    test_server server;
    server.respond(answer::json(R"({"match":"none"})"));
    const bool proxied = tinyproxy::available();
    std::unique_ptr<tinyproxy> proxy;
    if (proxied) proxy = std::make_unique<tinyproxy>("proxyuser", proxy_password);
    const std::string port = proxied ? std::to_string(proxy->port()) : "1";
    const std::string with_scheme = fmt::format("http://proxyuser:{}@127.0.0.1", proxy_password);
    const std::string without_scheme = fmt::format("proxyuser:{}@127.0.0.1", proxy_password);

    cli_run cli;
    cli.dir.write_file("src/a.c", source_text(1));
    const std::string conf =
        cli.dir.write_file("proxy.conf", fmt::format("[CLI]\ncli_proxy_host = {}\n"
                                                     "cli_proxy_port = {}\n",
                                                     with_scheme, port));
    struct row {
        const char* label;
        std::vector<std::string> args;
        std::string shown;  // the proxy as the options dump shows it
    };
    const row rows[] = {
        {"with a scheme",
         {"--proxy-host", with_scheme, "--proxy-port", port},
         "http://proxyuser:********@127.0.0.1:" + port},
        {"joined",
         {"--proxy-host=" + with_scheme, "--proxy-port=" + port},
         "http://proxyuser:********@127.0.0.1:" + port},
        {"abbreviated",
         {"--proxy-h", without_scheme, "--proxy-port", port},
         "proxyuser:********@127.0.0.1:" + port},
        {"configuration file", {"--config", conf}, "http://proxyuser:********@127.0.0.1:" + port},
    };
    for (const row& r : rows) {
        std::vector<std::string> args = {"--debug", "--host",  server.url(), "--token",
                                         token,     "--retry", "1"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        args.push_back("src/a.c");
        ::unlink(cli.dir.file("korvex.log").c_str());
        const process_result result = cli.run(args);
        if (proxied) {
            EXPECT_EQ(result.status, 0) << r.label << ": " << result.err;
        }
        const std::string log = cli.log();
        EXPECT_NE(cli.options_dump().find("proxy-url: " + r.shown + "\n"), std::string::npos)
            << r.label << ": " << cli.options_dump();
        const std::size_t at = log.find(proxy_password);
        EXPECT_EQ(at, std::string::npos)
            << r.label << ": in the log line "
            << log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at));
        EXPECT_EQ(result.out.find(proxy_password), std::string::npos) << r.label;
        EXPECT_EQ(result.err.find(proxy_password), std::string::npos) << r.label;
    }
}

}  // namespace
}  // namespace korvex::test
