// The HTTP and HTTPS front with the real client, and the server's own command line.
#include "server/http_server.h"
#include "raw_connection.h"
#include "server_fixture.h"
#include "server_process.h"
#include "support/tls_cert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <memory>
#include <thread>

namespace korvex::test {
namespace {

// A server over the corpus, serving on its own thread until the test ends.
class running_server {
  public:
    // server_ is declared before thread_, so it is fully built before the thread starts and its
    // lambda calls run() through this.
    running_server(server::request_router& router, const server::listen_settings& settings)
        : server_(router, settings), thread_([this] { server_.run(); }) {}
    // stop() comes before join() so that run() returns on the worker thread and join() does not
    // wait on a loop that is still serving.
    ~running_server() {
        server_.stop();
        thread_.join();
    }
    // The tests pass port 0 in the settings and read the address the server actually bound back
    // through url() and port().
    std::string url() const { return server_.url(); }
    int port() const { return server_.port(); }

  private:
    server::http_server server_;
    // Declared after server_, so it starts only once server_ exists; the destructor has joined it
    // before either member is destroyed.
    std::thread thread_;
};

// Mixes gtest with router_fixture, which supplies the router, the indexed corpus and server_token
// used by every test here.
class http_server_test : public ::testing::Test, public router_fixture {
  protected:
    // The client runs from the corpus tree, so a relative argument such as "scan" resolves there
    // and results name files as "scan/one.c".
    process_result client(const std::vector<std::string>& args) {
        process_options options;
        options.cwd = corpus.tree.path();
        return run_korvex(args, options);
    }
};

TEST_F(http_server_test, the_client_scans_over_http_and_https) {
    // The certificate and key are written into the corpus tree, so they last only as long as the
    // fixture.
    const tls_files tls = make_self_signed_certificate(corpus.tree.path());
    corpus.tree.write_file("scan/one.c", corpus.one);
    // Empty certificate and key paths give a plain HTTP listener, filled ones HTTPS; each case
    // also checks that url() reports the matching scheme.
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
        // --ssl-verify 0 lets the client accept the self-signed certificate; the plain HTTP case
        // passes it too, so both runs share one command line.
        const auto result = client({"--host", server.url(), "--token", server_token, "--ssl-verify",
                                    "0", "--fields", "file", "scan"});
        EXPECT_EQ(result.status, 0) << c.label << result.err;
        EXPECT_EQ(result.out,
                  "{\"filename\":\"scan/one.c\",\"match\":\"full\",\"file\":\"src/one.c\"}\n")
            << c.label;
        // A wrong token gets the empty answer, which the client can only report as an empty
        // response.
        const auto refused = client(
            {"--host", server.url(), "--token", "WrongT0ken", "--ssl-verify", "0", "--test-route"});
        EXPECT_EQ(refused.status, 1) << c.label;
        EXPECT_EQ(refused.err, "web exception: empty response (token invalid?)\n") << c.label;
    }
}

// A request head for a body of `length` bytes (chunked when length is negative), after which
// the server closes the connection.
std::string post_head(long length) {
    // Connection: close makes the server close after answering, so a test can read the answer to
    // the end; post_head(5) adds "Content-Length: 5", while post_head(-1) adds the chunked header
    // instead.
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
           "application/x-www-form-urlencoded\r\n" +
           (length < 0 ? std::string("Transfer-Encoding: chunked\r\n")
                       : "Content-Length: " + std::to_string(length) + "\r\n") +
           "\r\n";
}

std::string chunk(const std::string& bytes) {
    // The chunk size is written in hex: 32768 bytes give "8000", and an empty string gives
    // "0\r\n\r\n", the terminating chunk.
    return fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes);
}

// The body of an HTTP answer, after its head.
std::string body_of(const std::string& answer) {
    // An answer with no blank line after its head yields an empty body; otherwise the four bytes
    // of the separator are skipped.
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

TEST_F(http_server_test, large_files_are_answered_and_bodies_above_the_limit_get_a_visible_error) {
    // Files of real sizes below the client's 512 KiB snippet limit: one snippet hash a line makes
    // a body of about 12 KB for the 116 KB file and 48 KB for the 460 KB one.
    temp_dir extra;
    // 2000 and 8000 generated lines give the roughly 116 KB and 460 KB files the comment above
    // describes.
    const std::string medium = code_lines("medium", 1, 2000);
    const std::string large = code_lines("large", 1, 8000);
    extra.write_file("gamma/medium.c", medium);
    extra.write_file("gamma/large.c", large);
    {
        // The store lives only in this block, so it is released before the loop starts servers on
        // the same database.
        const auto store = server::open_index(corpus.database());
        // The component's root is the gamma directory, so its files are stored as "medium.c" and
        // "large.c", which the expected lines name.
        server::index_component(*store,
                                {"gamma", "Gail", "3.0", "MIT", "https://example.org/g", ""},
                                extra.file("gamma"), nullptr);
    }
    // The scanned copies are byte-identical to the indexed ones, which is why both files are
    // expected as full matches.
    corpus.tree.write_file("scan/medium.c", medium);
    corpus.tree.write_file("scan/large.c", large);
    const std::string medium_full =
        "{\"filename\":\"scan/medium.c\",\"match\":\"full\",\"file\":\"medium.c\"}";
    // 30000 lies between the two request bodies, so under the lower limit only the large file's
    // request is refused and the medium one still matches.
    const struct {
        const char* label;
        std::size_t max_body;
        std::string large_line;
    } cases[] = {
        {"default limit", server::listen_settings().max_body,
         "{\"filename\":\"scan/large.c\",\"match\":\"full\",\"file\":\"large.c\"}"},
        {"limit between the two", 30000,
         "{\"filename\":\"scan/large.c\",\"status\":\"error\",\"error\":\"request body of __SIZE__ "
         "bytes is above the limit of 30000 bytes (--max-body)\"}"},
    };
    for (const auto& c : cases) {
        server::listen_settings settings;
        settings.max_body = c.max_body;
        running_server server(router, settings);
        auto result =
            client({"--host", server.url(), "--token", server_token, "--fields", "file", "scan"});
        EXPECT_EQ(result.status, 0) << c.label << result.err;
        // The body's exact size follows the payload encoding: the answer names it.
        std::string large_line = c.large_line;
        // Only the refusal case holds the placeholder; the default case is compared as written.
        if (const auto at = large_line.find("__SIZE__"); at != std::string::npos) {
            // 8 is the length of "body of ": from "body of 48213 bytes" this takes "48213", up to
            // the next space.
            const auto from = result.out.find("body of ") + 8;
            const std::string size = result.out.substr(from, result.out.find(' ', from) - from);
            // The reported size must exceed 30000, or the request would not have been refused.
            EXPECT_GT(std::stoul(size), 30000u) << c.label;
            large_line.replace(at, 8, size);
        }
        EXPECT_NE(result.out.find(medium_full + "\n"), std::string::npos) << c.label << result.out;
        EXPECT_NE(result.out.find(large_line + "\n"), std::string::npos) << c.label << result.out;
        // Exactly two lines, each with its line feed, hence the + 2: no other output is allowed.
        EXPECT_EQ(result.out.size(), medium_full.size() + large_line.size() + 2) << c.label;
    }
}

TEST_F(http_server_test, refused_requests_get_a_json_error_or_the_empty_answer_at_once) {
    server::listen_settings settings;
    // The chunked request below carries 8 × 32768 = 262144 bytes of hashes, well above 100000,
    // with no Content-Length to reveal that in advance.
    settings.max_body = 100000;
    running_server server(router, settings);
    // The token field opens the first chunk, so the token is valid and only the size can lead to a
    // refusal.
    const std::string token_field = std::string("token=") + server_token + "&hashes=";
    std::string chunked = post_head(-1) + chunk(token_field);
    for (int i = 0; i < 8; ++i) chunked += chunk(std::string(32768, 'h'));
    // The zero-length chunk ends the body.
    chunked += chunk("");
    // A refused token gets a 200 with an empty body, the same answer whatever the cause, so the
    // answer tells the sender nothing.
    const std::string empty_answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
        "Connection: close\r\nContent-Length: 0\r\n\r\n";
    // Where status_line is empty, the case expects empty_answer; the token cases send only the
    // start of a 90000-byte body, and the server must answer without waiting for the rest.
    const struct {
        const char* label;
        std::string request;
        std::string status_line;
        std::string body;
    } cases[] = {
        {"chunked body above the limit", chunked, "HTTP/1.1 413 Payload Too Large",
         R"j({"status":"error","error":"request body above the limit of 100000 bytes (--max-body)"})j"},
        // Nothing of the body is sent: the answer comes from the head alone.
        {"declared length above the limit", post_head(200000), "HTTP/1.1 413 Payload Too Large",
         R"j({"status":"error","error":"request body of 200000 bytes is above the limit of 100000 bytes (--max-body)"})j"},
        // Only the token field of a 90000-byte body is sent.
        {"unknown token", post_head(90000) + "token=WrongT0ken&hashes=", "", ""},
        {"token that is no token", post_head(90000) + "token=%0Aforged%1B&a=", "", ""},
        {"no token within the first 8 KiB", post_head(90000) + "hashes=" + std::string(70000, 'h'),
         "", ""},
        {"not a POST", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405 Method Not Allowed",
         R"j({"status":"error","error":"only POST requests are answered"})j"},
        {"another path", "POST /scan HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 404 Not Found", R"j({"status":"error","error":"no such path: /scan"})j"},
        {"headers above 16 KiB", "POST / HTTP/1.1\r\nX: " + std::string(20000, 'x') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large",
         R"j({"status":"error","error":"request headers above 16384 bytes"})j"},
        {"not HTTP", "HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request",
         R"j({"status":"error","error":"malformed request: bad method"})j"},
    };
    for (const auto& c : cases) {
        // A fresh connection for each case, so one case's closing cannot affect the next.
        raw_connection connection(server.port());
        connection.send(c.request);
        const std::string answer = connection.receive();
        // An empty status_line stands for the empty answer, compared byte for byte, head included.
        if (c.status_line.empty()) {
            EXPECT_EQ(answer, empty_answer) << c.label;
        } else {
            EXPECT_EQ(answer.substr(0, c.status_line.size()), c.status_line) << c.label << answer;
            EXPECT_EQ(body_of(answer), c.body) << c.label;
        }
        // The server must close the connection itself, although the token cases never sent the
        // remaining body bytes.
        EXPECT_TRUE(connection.closed_by_server(std::chrono::seconds(5))) << c.label;
    }
}

TEST_F(http_server_test, slow_senders_are_cut_off_at_their_deadlines) {
    server::listen_settings settings;
    // Headers must arrive within 300 ms and the whole request within 600 ms; the three cases test
    // the silent, header and body phases.
    settings.header_time = std::chrono::milliseconds(300);
    settings.request_time = std::chrono::milliseconds(600);
    running_server server(router, settings);
    // The body holds a valid token and test-route, so only the slowness of the sender can lead to
    // the cut.
    const std::string body =
        std::string("token=") + server_token + "&test-route=1&pad=" + std::string(200, 'p');
    const struct {
        const char* label;
        std::string first;
        std::string trickle;  // sent a byte every 50 ms until the server closes
    } cases[] = {
        {"silent after connecting", "", ""},
        {"headers trickled", "POST / HTTP/1.1\r\n", std::string(200, 'X')},
        {"body trickled", post_head(static_cast<long>(body.size())) + body.substr(0, 10),
         body.substr(10)},
    };
    for (const auto& c : cases) {
        raw_connection connection(server.port());
        const auto started = std::chrono::steady_clock::now();
        // send() reports false once the connection is gone; open tracks whether trickling should
        // go on.
        bool open = connection.send(c.first);
        for (std::size_t i = 0; open && i < c.trickle.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // closed_by_server with a zero duration polls without waiting, so the loop stops at
            // the first sign of the close rather than sending all 200 bytes.
            open = connection.send(c.trickle.substr(i, 1)) && !connection.closed_by_server({});
        }
        // 200 bytes at 50 ms each would take 10 s, so the 3 s bound below can hold only if a
        // deadline cut the sender off.
        EXPECT_TRUE(connection.closed_by_server(std::chrono::seconds(5))) << c.label;
        // Far below the 10 s that trickling every byte would take.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << c.label;
    }
}

TEST_F(http_server_test, one_address_cannot_take_every_connection) {
    server::listen_settings settings;
    settings.per_address = 3;
    running_server server(router, settings);
    std::vector<std::unique_ptr<raw_connection>> held;
    // The second argument sets the local source address, so these three connections fill that
    // address's quota.
    for (int i = 0; i < 3; ++i)
        held.push_back(std::make_unique<raw_connection>(server.port(), "127.0.0.2"));
    // A fourth connection from the same address is closed by the server.
    raw_connection over(server.port(), "127.0.0.2");
    EXPECT_TRUE(over.closed_by_server(std::chrono::seconds(5)));
    // The refusal leaves the three held connections open.
    for (auto& connection : held) EXPECT_FALSE(connection->closed_by_server({}));
    // Another address is served as usual.
    const auto route = client({"--host", server.url(), "--token", server_token, "--test-route"});
    EXPECT_EQ(route.status, 0) << route.err;
    // Destroying one held connection frees a slot; the 200 ms sleep gives the server time to see
    // the close before the next connect.
    held.pop_back();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    raw_connection again(server.port(), "127.0.0.2");
    // This connection stays open for 300 ms, so it was accepted into the freed slot.
    EXPECT_FALSE(again.closed_by_server(std::chrono::milliseconds(300)));
}

TEST_F(http_server_test, slow_and_idle_connections_hold_no_worker_while_a_client_scans) {
    // 40 copies of corpus.one in their own directories, so the scan makes many requests.
    for (int i = 0; i < 40; ++i) {
        corpus.tree.write_file(fmt::format("scan/d{}/one.c", i), corpus.one);
    }
    server::listen_settings settings;
    // Only two worker threads, far fewer than the 200 connections opened below.
    settings.threads = 2;
    running_server server(router, settings);
    std::vector<std::unique_ptr<raw_connection>> slow;
    // The connections alternate between two source addresses; by i % 4, one in four sends part of
    // a head, one in four a full head with a partial body (a token but not the 1000 declared
    // bytes), and the rest send nothing.
    for (int i = 0; i < 200; ++i) {
        slow.push_back(
            std::make_unique<raw_connection>(server.port(), i % 2 ? "127.0.0.2" : "127.0.0.3"));
        if (i % 4 == 0) slow.back()->send("POST / HTTP/1.1\r\nHost: x\r\n");
        if (i % 4 == 1) slow.back()->send(post_head(1000) + "token=" + server_token);
    }
    // The client runs 8 threads against the two workers, so the scan passes only if the held
    // connections occupy no worker.
    const auto result = client({"--host", server.url(), "--token", server_token, "--fields", "file",
                                "--threads", "8", "scan"});
    EXPECT_EQ(result.status, 0) << result.err;
    // One output line per scanned file: all 40 were answered.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 40);
    // No line carries a reason field.
    EXPECT_EQ(result.out.find("\"reason\""), std::string::npos) << result.out;
    // The scan did not wait for any of them to give up.
    int open = 0;
    // A zero duration polls each connection without waiting.
    for (auto& connection : slow) open += connection->closed_by_server({}) ? 0 : 1;
    EXPECT_EQ(open, 200);
}

TEST_F(http_server_test, stop_ends_the_server_at_once_with_slow_connections_open) {
    // Held in a unique_ptr so the server can be destroyed with reset() at a chosen point, after
    // run() has returned.
    auto server = std::make_unique<server::http_server>(router, server::listen_settings());
    auto running = std::async(std::launch::async, [&server] { server->run(); });
    // One connection stops partway through its head, and the other partway through a body whose
    // declared length is 1000.
    raw_connection trickling(server->port());
    trickling.send("POST / HTTP/1.1\r\n");
    raw_connection waiting(server->port());
    waiting.send(post_head(1000) + "token=" + server_token + "&");
    // The pause gives the server time to accept both connections and read what they sent before
    // stop().
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server->stop();
    // run() must return within one second of stop(), without waiting for the header or body
    // deadlines of the two connections.
    EXPECT_EQ(running.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    running.wait();
    // reset() runs only after run() has returned; the trickling connection must then be seen
    // closed.
    server.reset();
    EXPECT_TRUE(trickling.closed_by_server(std::chrono::seconds(1)));
}

TEST_F(http_server_test, a_certificate_that_does_not_load_or_a_taken_port_is_refused) {
    // write_file returns the path it wrote, so the junk file serves as both certificate and key.
    const std::string junk = corpus.tree.write_file("junk.pem", "not a certificate\n");
    // A certificate that does not load makes the constructor throw listen_exception, whether the
    // key path is the same junk file or empty.
    EXPECT_THROW(server::http_server(router, {"127.0.0.1", 0, junk, junk, 1}),
                 server::listen_exception);
    EXPECT_THROW(server::http_server(router, {"127.0.0.1", 0, junk, "", 1}),
                 server::listen_exception);
    // first binds a free port and stays alive until the end of the test, so a second server on
    // that port finds it taken.
    const server::http_server first(router, {"127.0.0.1", 0, "", "", 1});
    EXPECT_THROW(server::http_server(router, {"127.0.0.1", first.port(), "", "", 1}),
                 server::listen_exception);
}

TEST(server_cli_test, bad_command_lines_get_a_clear_message) {
    temp_dir dir;
    const std::string db = dir.file("x.db");
    // The table expects status 2 for command-line misuse and 1 for failures while running; an
    // empty err means the usage text on stdout.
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
        {"serve a database that does not exist",
         {"serve", "--db", dir.file("typo.db"), "--listen", "127.0.0.1:0"},
         1,
         "korvex-server: no index database at '" + dir.file("typo.db") +
             "': create one with 'add' or 'token add'\n"},
        {"serve a file that is no index",
         {"serve", "--db", dir.write_file("notes.txt", "hello\n"), "--listen", "127.0.0.1:0"},
         1,
         "korvex-server: '" + dir.file("notes.txt") +
             "' is not a korvex index: it has no table "
             "'account'\n"},
        {"max-body not a number",
         {"serve", "--db", db, "--listen", "127.0.0.1:0", "--max-body", "64M"},
         2,
         "korvex-server: --max-body must be 1 to 1099511627776\n"},
        {"missing feed",
         {"import-cve", "--db", db, dir.file("none.json")},
         1,
         "korvex-server: filesytem exception: invalid path '" + dir.file("none.json") + "'\n"},
    };
    for (const auto& c : cases) {
        // KORVEX_SERVER_BINARY is the path of the server executable, run with no working directory
        // set.
        const auto result = run_process(KORVEX_SERVER_BINARY, c.args);
        EXPECT_EQ(result.status, c.status) << c.label;
        if (c.err.empty()) {
            EXPECT_NE(result.out.find("Usage:"), std::string::npos) << c.label;
        } else {
            // Only a prefix is compared, so a message may continue after the expected text.
            EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << c.label << ": " << result.err;
        }
    }
}

TEST(server_cli_test, a_new_database_is_readable_by_its_owner_only) {
    temp_dir dir;
    // "abcde12345" meets the 10-letters-or-digits rule, so the database is created.
    const auto added =
        run_process(KORVEX_SERVER_BINARY, {"token", "add", "--db", dir.file("x.db"), "abcde12345"});
    ASSERT_EQ(added.status, 0) << added.err;
    // Masking with 0777 drops the file-type bits from st_mode, leaving only permissions.
    struct stat status {};
    ASSERT_EQ(stat(dir.file("x.db").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(http_server_test, serve_logs_every_refusal_even_when_quiet_and_stops_at_once) {
    const std::string log = corpus.tree.file("server.log");
    // --quiet is given, yet each refusal must still reach the log; port 0 lets the process pick
    // its port.
    server_process server(KORVEX_SERVER_BINARY,
                          {"serve", "--db", corpus.database(), "--listen", "127.0.0.1:0",
                           "--max-body", "2000", "--quiet"},
                          log);
    // The port is the text after the last colon of the URL the process reports.
    const std::string port = server.url().substr(server.url().rfind(':') + 1);
    // Each post opens its own connection with an exact Content-Length and returns only the
    // answer's body.
    const auto post = [&](const std::string& body) {
        raw_connection connection(std::stoi(port));
        connection.send(post_head(static_cast<long>(body.size())) + body);
        return body_of(connection.receive());
    };
    // A wrong token gets an empty body, as in the raw-connection test.
    EXPECT_EQ(post("token=WrongT0ken&test-route=1"), "");
    // The whitelist name holds an encoded line feed: the JSON answer carries it escaped as \n, and
    // the log check below requires it as \x0a.
    EXPECT_EQ(
        post(std::string("token=") + server_token + "&w=list%0A2026-01-01 forged&wr=x"),
        R"j({"status":"error","error":"no rule 'x' in whitelist 'list\n2026-01-01 forged'"})j");
    // The body is 6 ("token=") + 10 (the token) + 5 ("&pad=") + 3000 = 3021 bytes, above the 2000
    // given with --max-body.
    EXPECT_EQ(
        post(std::string("token=") + server_token + "&pad=" + std::string(3000, 'p')),
        R"j({"status":"error","error":"request body of 3021 bytes is above the limit of 2000 bytes (--max-body)"})j");
    // The half-sent head checks that stopping does not wait for a slow connection.
    raw_connection trickling(std::stoi(port));
    trickling.send("POST / HTTP/1.1\r\n");
    const auto stopping = std::chrono::steady_clock::now();
    // stop() returns the process's exit status, which must be 0, and must come back within one
    // second.
    EXPECT_EQ(server.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(1));

    const std::string logged = corpus.tree.read_file("server.log");
    // A refused token is logged only by its length, and an accepted one only by its first two
    // characters followed by stars.
    const std::vector<std::string> wanted = {
        "refused token: 10 characters; answered empty",
        "whitelist-rm token To******** refused: no rule 'x' in whitelist 'list\\x0a2026-01-01 "
        "forged'",
        "refused: request body of 3021 bytes is above the limit of 2000 bytes (--max-body)",
    };
    for (const std::string& line : wanted) {
        EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
    }
    // No part of the wrong token may appear in the log.
    EXPECT_EQ(logged.find("Wr"), std::string::npos) << logged;
    // The decoded line feed must not reach the log raw, so the text after it cannot stand as a
    // line of its own.
    EXPECT_EQ(logged.find("\n2026-01-01 forged"), std::string::npos) << logged;
}

}  // namespace
}  // namespace korvex::test
