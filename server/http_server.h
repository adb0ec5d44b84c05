// The HTTP or HTTPS front of the matching server: POST "/" with a form body, answered by the
// request router on a pool of worker threads. run() blocks its caller; stop() may be called
// from any thread.
#pragma once

#include "common/base_exception.h"
#include "server/request_router.h"

#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace korvex::server {

class listen_exception : public base_exception {
  public:
    explicit listen_exception(const std::string& reason) : base_exception(reason) {}
};

struct listen_settings {
    std::string host = "127.0.0.1";
    int port = 0;      // 0: any free port, see http_server::port()
    std::string cert;  // PEM files; both given means HTTPS
    std::string key;
    int threads = 16;  // each kept-alive client connection holds one while it lasts
};

// "HOST:PORT" or "[V6]:PORT"; listen_exception when it is neither.
listen_settings parse_listen_address(const std::string& text);

class http_server {
  public:
    // Binds the address; listen_exception when the certificate or the address is refused.
    http_server(request_router& router, const listen_settings& settings);
    ~http_server();
    http_server(const http_server&) = delete;
    http_server& operator=(const http_server&) = delete;

    int port() const { return port_; }
    // "http://host:port" or "https://host:port", as a client is configured with it.
    std::string url() const;
    // Serves until stop().
    void run();
    void stop();

  private:
    request_router& router_;
    std::unique_ptr<httplib::Server> server_;
    std::string host_;
    bool tls_ = false;
    int port_ = 0;
};

}  // namespace korvex::server
