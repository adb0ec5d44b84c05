// The HTTP or HTTPS front of the matching server.
#include "server/http_server.h"

#include "common/log.h"

#include <httplib.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>

namespace korvex::server {

listen_settings parse_listen_address(const std::string& text) {
    listen_settings settings;
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        throw listen_exception("invalid listen address '" + text + "': expected HOST:PORT");
    }
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string port = text.substr(colon + 1);
    char* end = nullptr;
    const long value = std::strtol(port.c_str(), &end, 10);
    if (*end != '\0' || value < 0 || value > 65535) {
        throw listen_exception("invalid port '" + port + "' in listen address '" + text + "'");
    }
    settings.host = host;
    settings.port = static_cast<int>(value);
    return settings;
}

http_server::http_server(request_router& router, const listen_settings& settings)
    : router_(router), host_(settings.host) {
    if (settings.cert.empty() != settings.key.empty()) {
        throw listen_exception("HTTPS needs both --cert and --key");
    }
    if (!settings.cert.empty()) {
        auto secure =
            std::make_unique<httplib::SSLServer>(settings.cert.c_str(), settings.key.c_str());
        if (!secure->is_valid()) {
            throw listen_exception("cannot use the certificate '" + settings.cert +
                                   "' with the key '" + settings.key + "'");
        }
        server_ = std::move(secure);
        tls_ = true;
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    const int threads = std::max(settings.threads, 1);
    // The library owns the queue it is handed and deletes it when it stops.
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_->set_keep_alive_max_count(100000);
    server_->set_keep_alive_timeout(30);
    server_->set_payload_max_length(256u << 20);
    // Address reuse only: with the library's default port sharing, a second server on a busy
    // port would start and silently take part of the traffic. No Nagle delay: an answer goes
    // out in two writes (head and body), and the second would wait for the client's delayed
    // acknowledgement of the first. Accepted connections inherit the option.
    int listening = -1;
    server_->set_socket_options([&listening](int socket) {
        listening = socket;
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    // The body is read through a content reader: the library's own form parsing refuses bodies
    // above 8 KiB, and the router decodes the form itself.
    server_->Post("/", [this](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) {
        std::string body;
        reader([&body](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        });
        const std::string peer = request.remote_addr + ":" + std::to_string(request.remote_port);
        response.set_content(router_.answer(body, peer), "text/plain");
    });
    server_->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) response.set_content("", "text/plain");
    });

    if (settings.port == 0) {
        port_ = server_->bind_to_any_port(host_);
    } else {
        port_ = server_->bind_to_port(host_, settings.port) ? settings.port : -1;
    }
    if (port_ <= 0) {
        throw listen_exception("cannot listen on " + host_ + ":" + std::to_string(settings.port));
    }
    // The library listens with a backlog of 5: eight clients connecting at once would see
    // their connection attempts dropped and retried a second later. Listening again on the
    // bound socket only raises the backlog.
    if (listening >= 0) ::listen(listening, SOMAXCONN);
    server_->set_socket_options([](int socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

http_server::~http_server() {
    stop();
}

std::string http_server::url() const {
    const bool v6 = host_.find(':') != std::string::npos;
    return std::string(tls_ ? "https://" : "http://") + (v6 ? "[" + host_ + "]" : host_) + ":" +
           std::to_string(port_);
}

void http_server::run() {
    LOG_INFO("listening on {}", url());
    server_->listen_after_bind();
}

void http_server::stop() {
    if (server_) server_->stop();
}

}  // namespace korvex::server
