// The HTTP and HTTPS front with the real client, and the server's own command line.
#include "server/http_server.h"
#include "server_fixture.h"
#include "support/tls_cert.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvex::test {
namespace {

// A server over the corpus, serving on its own thread until the test ends.
class running_server {
  public:
    running_server(server::request_router& router, const server::listen_settings& settings)
        : server_(router, settings), thread_([this] { server_.run(); }) {}
    ~running_server() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return server_.url(); }

  private:
    server::http_server server_;
    std::thread thread_;
};

class http_server_test : public ::testing::Test, public router_fixture {
  protected:
    process_result client(const std::vector<std::string>& args) {
        process_options options;
        options.cwd = corpus.tree.path();
        return run_korvex(args, options);
    }
};

TEST_F(http_server_test, the_client_scans_over_http_and_https) {
    const tls_files tls = make_self_signed_certificate(corpus.tree.path());
    corpus.tree.write_file("scan/one.c", corpus.one);
    const struct {
        const char* label;
        server::listen_settings settings;
    } cases[] = {
        {"http", {"127.0.0.1", 0, "", "", 4}},
        {"https", {"127.0.0.1", 0, tls.cert_path, tls.key_path, 4}},
    };
    for (const auto& c : cases) {
        running_server server(router, c.settings);
        EXPECT_EQ(server.url().rfind(std::string(c.label) + "://127.0.0.1:", 0), 0u) << c.label;
        const auto result = client({"--host", server.url(), "--token", server_token, "--ssl-verify",
                                    "0", "--fields", "file", "scan"});
        EXPECT_EQ(result.status, 0) << c.label << result.err;
        EXPECT_EQ(result.out,
                  "{\"filename\":\"scan/one.c\",\"match\":\"full\",\"file\":\"src/one.c\"}\n")
            << c.label;
        const auto refused = client(
            {"--host", server.url(), "--token", "WrongT0ken", "--ssl-verify", "0", "--test-route"});
        EXPECT_EQ(refused.status, 1) << c.label;
        EXPECT_EQ(refused.err, "web exception: empty response (token invalid?)\n") << c.label;
    }
}

TEST_F(http_server_test, a_certificate_that_does_not_load_or_a_taken_port_is_refused) {
    const std::string junk = corpus.tree.write_file("junk.pem", "not a certificate\n");
    EXPECT_THROW(server::http_server(router, {"127.0.0.1", 0, junk, junk, 1}),
                 server::listen_exception);
    EXPECT_THROW(server::http_server(router, {"127.0.0.1", 0, junk, "", 1}),
                 server::listen_exception);
    const server::http_server first(router, {"127.0.0.1", 0, "", "", 1});
    EXPECT_THROW(server::http_server(router, {"127.0.0.1", first.port(), "", "", 1}),
                 server::listen_exception);
}

TEST(server_cli_test, bad_command_lines_get_a_clear_message) {
    temp_dir dir;
    const std::string db = dir.file("x.db");
    const struct {
        const char* label;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"nothing", {}, 2, ""},
        {"unknown command", {"index"}, 2, "korvex-server: unknown command 'index'\n"},
        {"short token",
         {"token", "add", "--db", db, "abc"},
         2,
         "korvex-server: a token is 10 letters or digits\n"},
        {"token with a dash",
         {"token", "add", "--db", db, "abcde-1234"},
         2,
         "korvex-server: a token is 10 letters or digits\n"},
        {"no database", {"token", "add", "abcde12345"}, 2, "korvex-server: missing --db\n"},
        {"unknown token",
         {"token", "remove", "--db", db, "abcde12345"},
         1,
         "korvex-server: no such token\n"},
        {"add without url",
         {"add", "--db", db, "--artifact", "a", "--author", "b", "--version", "1", "--license",
          "MIT", dir.path()},
         2,
         "korvex-server: missing --url\n"},
        {"add a file",
         {"add", "--db", db, "--artifact", "a", "--author", "b", "--version", "1", "--license",
          "MIT", "--url", "u", db},
         1,
         "korvex-server: not a directory: '" + db + "'\n"},
        {"listen without port",
         {"serve", "--db", db, "--listen", "127.0.0.1"},
         1,
         "korvex-server: invalid listen address '127.0.0.1': expected HOST:PORT\n"},
        {"missing feed",
         {"import-cve", "--db", db, dir.file("none.json")},
         1,
         "korvex-server: filesytem exception: invalid path '" + dir.file("none.json") + "'\n"},
    };
    for (const auto& c : cases) {
        const auto result = run_process(KORVEX_SERVER_BINARY, c.args);
        EXPECT_EQ(result.status, c.status) << c.label;
        if (c.err.empty()) {
            EXPECT_NE(result.out.find("Usage:"), std::string::npos) << c.label;
        } else {
            EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << c.label << ": " << result.err;
        }
    }
}

}  // namespace
}  // namespace korvex::test
