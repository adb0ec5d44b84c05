// A scripted loopback HTTP(S) server for tests: records every request, answers from a script.
// Thread-safe: the server answers on its own threads while the test reads the record.
#pragma once

#include "support/run_process.h"
#include "support/tls_cert.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace korvex::test {

struct recorded_request {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The form fields of the body in their order, names and values percent-decoded.
    std::vector<std::pair<std::string, std::string>> fields;
    // "address:port" of the peer; requests that share it came on one connection.
    std::string peer;

    // The first header of that name (any case), or empty.
    std::string header(const std::string& name) const;
    // The first field of that name, or empty.
    std::string field(const std::string& name) const;
    bool has_field(const std::string& name) const;
    std::vector<std::string> field_names() const;
};

// What goes wrong with an answer, on purpose.
enum class fault {
    none,
    empty_body,        // status 200, no body at all
    white_space_only,  // status 200, a body of blanks and line ends
    html_500,          // status 500 with an HTML page
    leading_space,     // the body with one blank in front
    close_connection,  // the connection is shut without a single byte of answer
    slow,              // the body, after `delay`
    silent,            // the request is taken, then not a byte of answer until the server stops
    endless,           // the body, then blanks without end, chunked, until the client hangs up
};

struct answer {
    std::string body = "[]";
    int status = 200;
    fault kind = fault::none;
    std::chrono::milliseconds delay{1500};

    static answer json(std::string body) { return answer{std::move(body)}; }
    static answer with_fault(fault kind, std::string body = "[]") {
        answer a{std::move(body)};
        a.kind = kind;
        return a;
    }
};

class test_server {
  public:
    enum class scheme { http, https };
    using handler = std::function<answer(const recorded_request&)>;

    // Listens on an ephemeral port of 127.0.0.1 and serves until destroyed.
    explicit test_server(scheme kind = scheme::http);
    ~test_server();
    test_server(const test_server&) = delete;
    test_server& operator=(const test_server&) = delete;

    int port() const { return port_; }
    // The host entry a client is configured with: scheme, address and port, no trailing "/".
    std::string url() const;
    // An HTTPS server's certificate is signed by a test CA; these are its files.
    const std::string& ca_path() const { return tls_.ca_path; }
    const std::string& ca_dir() const { return tls_.ca_dir; }

    // Every later request is answered by `respond` (the default answers "[]").
    void respond(handler respond);
    void respond(answer fixed);
    // The next requests take these answers first, in order; then `respond` applies again.
    void queue(answer next);

    std::vector<recorded_request> requests() const;
    std::size_t request_count() const;
    // Distinct connections that carried at least one request.
    std::size_t connection_count() const;

  private:
    void serve(const httplib::Request& request, httplib::Response& response);

    scheme kind_;
    std::unique_ptr<temp_dir> tls_dir_;
    tls_files tls_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable stopping_changed_;
    bool stopping_ = false;
    std::vector<recorded_request> requests_;
    std::deque<answer> queued_;
    handler respond_;
};

}  // namespace korvex::test
