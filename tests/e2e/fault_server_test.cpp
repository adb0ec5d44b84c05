// Scans through the built client against a server that fails: it stops in the middle, drops
// requests and comes back, answers late, or answers with garbage, cut or very large bodies.
// Whatever happens, every result line is whole, none is printed twice, and a lost server ends
// the run with its message.
#include "e2e/cli_run.h"
#include "e2e/json_lines.h"
#include "support/test_server.h"

#include <arpa/inet.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <map>
#include <set>
#include <sstream>

namespace korvex::test {
namespace {

using nlohmann::json;
// Passed with --token by args_for on every client run in this file.
constexpr const char* token = "Sup3rSecr3";

std::string source_text(int seed) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += fmt::format("int v{}_{} = f({}, {});\n", seed, i, seed, i);
    return text;
}

// Writes src/f0.c up to src/f{count-1}.c into the run's directory and returns the relative names
// in order; the tests match these names against the filename field of the client's answers.
std::vector<std::string> write_sources(const cli_run& cli, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(fmt::format("src/f{}.c", i));
        cli.dir.write_file(names.back(), source_text(i));
    }
    return names;
}

// The server address and token come first, and the caller's arguments follow them; `more` is taken
// by value because it is only appended.
std::vector<std::string> args_for(const std::string& url, std::vector<std::string> more) {
    std::vector<std::string> args{"--host", url, "--token", token};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A loopback server that answers every request with the same raw bytes and closes: for answers
// no well-behaved HTTP server would send.
class raw_responder {
  public:
    // Binding port 0 on loopback lets the system choose a free port, which getsockname reads back
    // into address. The serving thread starts last, after port_ is set, because url() depends on
    // it.
    explicit raw_responder(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("raw responder: cannot listen");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~raw_responder() {
        // Setting stop_ ends serve's loop within one 50 ms poll, or after the connection it is
        // handling. The listener is closed only after the join, once the thread can no longer use
        // it.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }

  private:
    // Handles one connection at a time: count it, read the request, send the fixed reply, close.
    // Because each connection is closed after one reply, every request the client makes needs a
    // new connection, so connections() counts requests.
    void serve() {
        while (!stop_) {
            pollfd ready{listener_, POLLIN, 0};
            // A 50 ms poll before accept, rather than a blocking accept, is what lets the loop
            // notice stop_.
            if (::poll(&ready, 1, 50) <= 0) continue;
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            ++connections_;
            // The reply is sent with MSG_NOSIGNAL, so a client that has already hung up produces a
            // send error instead of a SIGPIPE that would end the test process.
            read_request(connection);
            ::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }
    // Reads the head and as much body as it announces, so the reply is not an early one.
    static void read_request(int connection) {
        std::string request;
        char buffer[4096];
        // wanted stays npos until the blank line that ends the head has arrived; after that it is
        // the head plus the body length. Example: a head whose \r\n\r\n starts at offset 116, with
        // Content-Length: 300, gives 116 + 4 + 300 = 420 bytes.
        std::size_t wanted = std::string::npos;
        while (wanted == std::string::npos || request.size() < wanted) {
            pollfd ready{connection, POLLIN, 0};
            // Two seconds of silence, or a closed or failed socket, ends the read early; the reply
            // is still sent.
            if (::poll(&ready, 1, 2000) <= 0) return;
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<std::size_t>(got));
            const std::size_t head = request.find("\r\n\r\n");
            if (wanted == std::string::npos && head != std::string::npos) {
                // Without a Content-Length field the body counts as empty. The offset 16 is the
                // length of "Content-Length: ", so stoul starts at the digits and stops at the \r
                // after them.
                const std::size_t field = request.find("Content-Length: ");
                const std::size_t length =
                    field == std::string::npos ? 0 : std::stoul(request.substr(field + 16));
                wanted = head + 4 + length;
            }
        }
    }

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the test thread writes stop_ and reads connections_ while the serving thread
    // does the reverse.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// A 60 ms answer and four threads keep the 60-file scan going while the test waits for twelve
// requests, then pulls the server away mid-scan.
TEST(fault_server_test, server_stopping_mid_scan_ends_the_run_with_whole_results_before) {
    auto server = std::make_unique<test_server>();
    answer slow = answer::with_fault(fault::slow, R"({"match":"none"})");
    slow.delay = std::chrono::milliseconds(60);
    server->respond(slow);
    cli_run cli;
    const std::vector<std::string> names = write_sources(cli, 60);
    // Raised so the run's own time limit does not end the client before its retries against the
    // missing server have finished.
    cli.options.timeout = std::chrono::seconds(60);
    // The client runs on another thread so this one can watch request_count and destroy the server
    // while files are still unsent.
    auto run = std::async(std::launch::async, [&] {
        return cli.run(args_for(server->url(), {"-t", "4", "src"}));
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server->request_count() < 12 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    server.reset();
    const process_result result = run.get();

    EXPECT_EQ(result.status, 1) << result.out;
    // rfind from position 0 returns 0 only when err begins with the given text.
    EXPECT_EQ(result.err.rfind("web request failed: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("(3 retries, thread "), std::string::npos) << result.err;
    const auto answers = answers_by_name(result.out);
    // At least 8 is 12 requests less the four, one per thread, that may have been in flight when
    // the server went away. Fewer than 60 shows that the run stopped early.
    EXPECT_GE(answers.size(), 8u);
    EXPECT_LT(answers.size(), names.size());
    // Every answer printed before the failure must be whole: the server's object plus the filename
    // the client adds.
    for (const auto& [name, answer] : answers) {
        EXPECT_EQ(answer, json::parse(R"({"match":"none","filename":")" + name + "\"}")) << name;
    }
}

TEST(fault_server_test, server_back_for_the_second_attempt_loses_and_repeats_nothing) {
    test_server server;
    // The first transfer of every request body is dropped without a byte; its retry is answered.
    std::mutex mutex;
    // seen is keyed on the request body, so the first arrival of each body has its connection
    // closed and any repeat is answered; the lock serializes updates to seen across handler calls.
    std::set<std::string> seen;
    server.respond([&](const recorded_request& request) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (seen.insert(request.body).second) return answer::with_fault(fault::close_connection);
        return answer::json(R"({"match":"none"})");
    });
    cli_run cli;
    const std::vector<std::string> names = write_sources(cli, 24);
    const process_result result = cli.run(args_for(server.url(), {"-t", "3", "src"}));

    ASSERT_EQ(result.status, 0) << result.err;
    const auto answers = answers_by_name(result.out);
    EXPECT_EQ(answers.size(), names.size());
    for (const std::string& name : names) EXPECT_EQ(answers.count(name), 1u) << name;
    // Exactly two requests per file, one dropped and one answered; any more would mean a request
    // was repeated after it had already succeeded.
    EXPECT_EQ(server.request_count(), 2 * names.size());
}

TEST(fault_server_test, late_answer_is_waited_for) {
    test_server server;
    answer late = answer::with_fault(fault::slow, R"({"match":"none"})");
    late.delay = std::chrono::milliseconds(4000);
    server.respond(late);
    cli_run cli;
    write_sources(cli, 1);
    const process_result result = cli.run(args_for(server.url(), {"src/f0.c"}));
    EXPECT_EQ(result.status, 0) << result.err;
    // The client writes filename before the server's own fields.
    EXPECT_EQ(result.out, "{\"filename\":\"src/f0.c\",\"match\":\"none\"}\n");
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(fault_server_test, garbage_cut_and_huge_bodies) {
    cli_run cli;
    write_sources(cli, 1);
    // 24 << 20 is 24 MiB of 'x', placed inside a JSON string value.
    const std::string huge(24 << 20, 'x');
    struct row {
        const char* label;
        std::string body;
        std::vector<std::string> extra;
        int status;
        std::string out;
        std::string err_start;
    };
    // The garbage body is built with an explicit length of 12 so that its leading NUL byte is
    // kept. An answer that is not JSON is printed as a none match, with a reason and the raw bytes
    // escaped in response. A cut answer starting with [ is passed on as sent, but --pretty has to
    // parse it, so that row fails.
    const row rows[] = {
        {"binary garbage",
         std::string("\0\xff\x01garbage\"\\", 12),
         {},
         0,
         R"({"filename":"src/f0.c","match":"none","reason":"invalid response", )"
         R"("response":"\u0000\u00ff\u0001garbage\"\\"})"
         "\n",
         ""},
        {"cut JSON is passed on as sent", R"([{"match":"fi)", {}, 0, "[{\"match\":\"fi\n", ""},
        {"cut JSON under --pretty ends the run",
         R"({"match":"fi)",
         {"--pretty"},
         1,
         "",
         "[json.exception.parse_error.101] parse error"},
        {"huge answer",
         R"({"match":"file","blob":")" + huge + "\"}",
         {},
         0,
         R"({"filename":"src/f0.c","match":"file","blob":")" + huge + "\"}\n",
         ""},
    };
    for (const row& r : rows) {
        // A fresh server for each row, answering every request with that row's body.
        test_server server;
        server.respond(answer::json(r.body));
        std::vector<std::string> more = r.extra;
        more.push_back("src/f0.c");
        const process_result result = cli.run(args_for(server.url(), more));
        EXPECT_EQ(result.status, r.status) << r.label << ": " << result.err;
        // EXPECT_TRUE rather than EXPECT_EQ keeps a 24 MiB mismatch from being printed in full;
        // only the first 200 bytes of out are shown.
        EXPECT_TRUE(result.out == r.out) << r.label << ": " << result.out.substr(0, 200);
        EXPECT_EQ(result.err.rfind(r.err_start, 0), 0u) << r.label << ": " << result.err;
        // Rows that expect an object must produce output that parses as JSON; the cut array row is
        // skipped because its text is passed on unparsed.
        if (!r.out.empty() && r.body[0] != '[') {
            EXPECT_FALSE(json::parse(result.out, nullptr, false).is_discarded()) << r.label;
        }
    }
}

TEST(fault_server_test, body_cut_short_of_its_length_is_retried_then_reported) {
    // Every reply announces 100 body bytes but sends 10 and closes, so every transfer ends short
    // of its length.
    raw_responder server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[{\"match\":");
    cli_run cli;
    write_sources(cli, 1);
    const process_result result = cli.run(args_for(server.url(), {"src/f0.c"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(
        result.err.rfind("web request failed: Transferred a partial file (3 retries, thread ", 0),
        0u)
        << result.err;
    // Three connections in all, which the message reports as 3 retries, before the client gives up
    // with nothing on standard output.
    EXPECT_EQ(server.connections(), 3);
}

}  // namespace
}  // namespace korvex::test
