// The HTTP or HTTPS front of the matching server: POST "/" with a form body. One event loop
// (the thread in run()) holds every connection, so idle and slow ones cost no worker; the
// request router answers complete requests on a pool of worker threads. stop() may be called
// from any thread.
#pragma once

#include "common/base_exception.h"
#include "server/request_router.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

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
    int threads = 16;  // workers answering complete requests
    std::size_t max_body = std::size_t{64} << 20;
    // Connections open at once from one address, and in all: each costs a descriptor and a
    // little memory, so a single party cannot take them all.
    int per_address = 256;
    int max_connections = 4096;
    // A connection must bring its headers this long after its first byte (after connecting,
    // for the first request), and the whole request within request_time of that byte: a sender
    // that trickles gets no more time than a slow honest one. A kept-alive connection may wait
    // idle_time for its next request.
    std::chrono::milliseconds header_time{10000};
    std::chrono::milliseconds request_time{120000};
    std::chrono::milliseconds idle_time{30000};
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

    int port() const;
    // "http://host:port" or "https://host:port", as a client is configured with it.
    std::string url() const;
    // Serves until stop(); requests being answered then are finished first.
    void run();
    void stop();

    class front;  // the event loop and its connections, known to the implementation only

  private:
    std::unique_ptr<front> front_;
};

}  // namespace korvex::server
