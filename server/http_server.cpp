// The HTTP or HTTPS front of the matching server. Every connection lives on the event loop
// thread; only the request router's work runs on the worker pool, and the connection counts are
// the one state both touch (under a lock).
#include "server/http_server.h"

#include "common/log.h"
#include "common/token_rule.h"
#include "server/body_intake.h"
#include "server/request_hygiene.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

namespace korvex::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using clock_type = std::chrono::steady_clock;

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

namespace {

// Headers are a few hundred bytes from the client; this leaves room for proxies' additions.
constexpr std::uint32_t header_limit = 16 * 1024;
// Bytes taken from the socket at a time while a body arrives.
constexpr std::size_t body_chunk = 16 * 1024;
// Request bodies held at once by all connections, unless one max_body is more.
constexpr std::size_t body_budget = std::size_t{128} << 20;
// After a refusal the rest of a body is read and dropped for this long, so the answer is not
// lost to a reset of a connection closed with unread data.
constexpr std::chrono::milliseconds drain_time{2000};

std::string error_body(const std::string& message) {
    return nlohmann::ordered_json{{"status", "error"}, {"error", message}}.dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string seconds_text(std::chrono::milliseconds time) {
    return fmt::format("{:g} s", static_cast<double>(time.count()) / 1000.0);
}

// Open connections per address and in all.
class connection_counts {
  public:
    connection_counts(int per_address, int total) : per_address_(per_address), total_(total) {}

    bool admit(const asio::ip::address& address) {
        const std::lock_guard<std::mutex> lock(mutex_);
        int& count = counts_[address];
        if (count >= per_address_ || open_ >= total_) {
            if (count == 0) counts_.erase(address);
            return false;
        }
        ++count;
        ++open_;
        return true;
    }
    void release(const asio::ip::address& address) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = counts_.find(address);
        if (found == counts_.end()) return;
        if (--found->second == 0) counts_.erase(found);
        --open_;
    }

  private:
    const int per_address_;
    const int total_;
    std::mutex mutex_;
    std::map<asio::ip::address, int> counts_;
    int open_ = 0;
};

// Refused connections are logged at most once a second, with how many there were: a flood of
// them must not become a flood of log lines.
class refusal_log {
  public:
    void note(const asio::ip::address& address) {
        ++pending_;
        const auto now = clock_type::now();
        if (now - last_ < std::chrono::seconds(1)) return;
        LOG_WARN(
            "{}: connection refused, over the connection limits ({} refused since the last "
            "report)",
            address.to_string(), pending_);
        pending_ = 0;
        last_ = now;
    }

  private:
    clock_type::time_point last_{};
    long pending_ = 0;
};

}  // namespace

class http_server::front {
  public:
    front(request_router& router, const listen_settings& settings)
        : router_(router),
          settings_(settings),
          host_(settings.host),
          counts_(settings.per_address, settings.max_connections),
          body_budget_(std::max(settings.max_body, body_budget)),
          workers_(static_cast<std::size_t>(std::max(settings.threads, 1))) {
        if (settings.cert.empty() != settings.key.empty()) {
            throw listen_exception("HTTPS needs both --cert and --key");
        }
        if (!settings.cert.empty()) load_certificate();
        bind();
    }
    ~front() {
        workers_.stop();
        workers_.join();
    }

    int port() const { return port_; }
    std::string url() const {
        const bool v6 = host_.find(':') != std::string::npos;
        return std::string(tls_ ? "https://" : "http://") + (v6 ? "[" + host_ + "]" : host_) + ":" +
               std::to_string(port_);
    }
    void run() {
        LOG_INFO("listening on {}", url());
        accept();
        loop_.run();
        // Requests already with a worker are finished; their answers have nowhere to go.
        workers_.stop();
        workers_.join();
    }
    void stop() { loop_.stop(); }

    request_router& router() { return router_; }
    const listen_settings& settings() const { return settings_; }
    asio::io_context& loop() { return loop_; }
    asio::thread_pool& workers() { return workers_; }
    connection_counts& counts() { return counts_; }

    // Bytes of request bodies held at once, in all connections: with a valid token each may
    // bring up to max_body, and many such at once would take the machine's memory.
    bool hold(std::size_t bytes) {
        std::size_t now = held_bytes_.load();
        do {
            if (now + bytes > body_budget_) return false;
        } while (!held_bytes_.compare_exchange_weak(now, now + bytes));
        return true;
    }
    void let_go(std::size_t bytes) { held_bytes_ -= bytes; }

  private:
    void load_certificate() {
        try {
            tls_context_.emplace(asio::ssl::context::tls_server);
            tls_context_->set_options(asio::ssl::context::default_workarounds |
                                      asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                                      asio::ssl::context::no_tlsv1 |
                                      asio::ssl::context::no_tlsv1_1);
            tls_context_->use_certificate_chain_file(settings_.cert);
            tls_context_->use_private_key_file(settings_.key, asio::ssl::context::pem);
        } catch (const boost::system::system_error&) {
            throw listen_exception("cannot use the certificate '" + settings_.cert +
                                   "' with the key '" + settings_.key + "'");
        }
        tls_ = true;
    }

    void bind() {
        boost::system::error_code error;
        const auto address = asio::ip::make_address(host_, error);
        tcp::endpoint endpoint;
        if (!error) {
            endpoint = tcp::endpoint(address, static_cast<unsigned short>(settings_.port));
        } else {
            // A host name: its first address, as a client connecting to it would try first.
            tcp::resolver resolver(loop_);
            const auto found = resolver.resolve(host_, std::to_string(settings_.port), error);
            if (error || found.empty()) throw cannot_listen();
            endpoint = found.begin()->endpoint();
        }
        // Address reuse only, no port sharing: a second server on a busy port must fail, not
        // silently take part of the traffic.
        acceptor_.open(endpoint.protocol(), error);
        if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
        if (!error) acceptor_.bind(endpoint, error);
        if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
        if (error) throw cannot_listen();
        port_ = acceptor_.local_endpoint().port();
    }

    listen_exception cannot_listen() const {
        return listen_exception("cannot listen on " + host_ + ":" + std::to_string(settings_.port));
    }

    void accept();
    void retry_accept();

    request_router& router_;
    const listen_settings settings_;
    const std::string host_;
    connection_counts counts_;
    refusal_log refusals_;
    const std::size_t body_budget_;
    std::atomic<std::size_t> held_bytes_{0};
    // Declared after the counts and the certificate: connections still open when the loop is
    // destroyed release their count and their TLS state then.
    std::optional<asio::ssl::context> tls_context_;
    asio::io_context loop_{1};
    tcp::acceptor acceptor_{loop_};
    asio::steady_timer accept_pause_{loop_};
    bool tls_ = false;
    int port_ = 0;
    asio::thread_pool workers_;
};

// One connection, from accept to close, on the event loop thread; only answer() runs on a
// worker, holding the session alive through its shared pointer.
template <class Stream>
class connection : public std::enable_shared_from_this<connection<Stream>> {
  public:
    connection(http_server::front& owner, Stream stream, const tcp::endpoint& peer)
        : owner_(owner), stream_(std::move(stream)), address_(peer.address()) {
        peer_ = address_.is_v6() ? "[" + address_.to_string() + "]" : address_.to_string();
        peer_ += ":" + std::to_string(peer.port());
    }
    ~connection() {
        drop_body();
        owner_.counts().release(address_);
    }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    void start() {
        lowest().expires_after(limits().header_time);
        if constexpr (is_tls) {
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code error) {
                                        if (error) return self->fail("TLS handshake", error);
                                        self->wait_for_request(self->limits().header_time);
                                    });
        } else {
            wait_for_request(limits().header_time);
        }
    }

  private:
    static constexpr bool is_tls = !std::is_same_v<Stream, beast::tcp_stream>;

    const listen_settings& limits() const { return owner_.settings(); }
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    // The first byte of a request may take `wait`; the headers then get their own deadline.
    void wait_for_request(std::chrono::milliseconds wait) {
        if (buffer_.size() > 0) return read_header();
        lowest().expires_after(wait);
        stream_.async_read_some(
            buffer_.prepare(4096),
            [self = this->shared_from_this()](beast::error_code error, std::size_t bytes) {
                // A connection that ends or stays silent between requests is no failure.
                if (error) return self->close();
                self->buffer_.commit(bytes);
                self->read_header();
            });
    }

    void read_header() {
        started_ = clock_type::now();
        lowest().expires_at(started_ + limits().header_time);
        parser_.emplace();
        parser_->header_limit(header_limit);
        // The declared length is judged in on_header, where the answer can say what was sent.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                self->on_header(error);
            });
    }

    void on_header(beast::error_code error) {
        if (error == beast::error::timeout) {
            return refuse_silently("headers not complete within " +
                                   seconds_text(limits().header_time));
        }
        if (error == http::error::header_limit) {
            return refuse(http::status::request_header_fields_too_large,
                          "request headers above " + std::to_string(header_limit) + " bytes");
        }
        if (error == http::error::end_of_stream || error == asio::error::eof) return close();
        if (error)
            return refuse(http::status::bad_request, "malformed request: " + error.message());
        const auto& request = parser_->get();
        keep_alive_ = request.keep_alive();
        if (request.method() != http::verb::post) {
            return refuse(http::status::method_not_allowed, "only POST requests are answered");
        }
        if (request.target() != "/") {
            return refuse(http::status::not_found,
                          "no such path: " + std::string(request.target()));
        }
        if (const auto length = parser_->content_length(); length && *length > limits().max_body) {
            return refuse(http::status::payload_too_large, too_large(*length));
        }
        // Chunked bodies count against the same limit as they arrive.
        parser_->body_limit(limits().max_body);
        lowest().expires_at(started_ + limits().request_time);
        intake_.emplace(limits().max_body);
        chunk_.resize(body_chunk);
        if (beast::iequals(request[http::field::expect], "100-continue")) {
            // The client waits for this before it sends a large body.
            auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                            request.version());
            return http::async_write(stream_, *go_on,
                                     [self = this->shared_from_this(), go_on](
                                         beast::error_code write_error, std::size_t) {
                                         if (write_error) return self->fail("write", write_error);
                                         self->read_body();
                                     });
        }
        read_body();
    }

    std::string too_large(std::uint64_t length) const {
        return "request body of " + std::to_string(length) + " bytes is above the limit of " +
               std::to_string(limits().max_body) + " bytes (--max-body)";
    }

    void read_body() {
        if (parser_->is_done()) return body_complete();
        parser_->get().body().data = chunk_.data();
        parser_->get().body().size = chunk_.size();
        // A part at a time: the token is checked with the first part that completes it.
        http::async_read_some(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                self->on_body_part(error);
            });
    }

    void on_body_part(beast::error_code error) {
        if (error == http::error::need_buffer) error = {};
        if (error == beast::error::timeout) {
            return refuse_silently("request not complete within " +
                                   seconds_text(limits().request_time));
        }
        if (error == http::error::body_limit) {
            return refuse(http::status::payload_too_large, "request body above the limit of " +
                                                               std::to_string(limits().max_body) +
                                                               " bytes (--max-body)");
        }
        if (error) return fail("reading the body", error);
        const std::size_t bytes = chunk_.size() - parser_->get().body().size;
        if (!owner_.hold(bytes)) {
            return refuse(http::status::service_unavailable,
                          "the server holds too many request bodies at once; try again later");
        }
        held_ += bytes;
        if (!intake_->append(std::string_view(chunk_.data(), bytes))) {
            return refuse(http::status::payload_too_large,
                          too_large(intake_->body().size() + bytes));
        }
        if (token_checked()) read_body();
    }

    // False when the request was refused for its token.
    bool token_checked() {
        if (token_accepted_) return true;
        if (intake_->status() == body_intake::state::token_missing) {
            refuse_token("no token field");
            return false;
        }
        const auto& token = intake_->token();
        if (!token) return true;
        try {
            if (!is_valid_token(*token) || !owner_.router().knows_token(*token)) {
                refuse_token("refused token");
                return false;
            }
        } catch (const std::exception& e) {
            refuse(http::status::service_unavailable, e.what());
            return false;
        }
        token_accepted_ = true;
        if (const auto length = parser_->content_length()) intake_->reserve(*length);
        return true;
    }

    void body_complete() {
        intake_->finish();
        if (!token_checked()) return;
        chunk_ = {};
        auto body = std::make_shared<std::string>(intake_->take_body());
        intake_.reset();
        asio::post(owner_.workers(), [self = this->shared_from_this(), body] {
            std::string answer;
            try {
                answer = self->owner_.router().answer(*body, self->peer_);
            } catch (const std::exception& e) {
                // Out of memory, mostly: the router answers its own failures. An exception
                // leaving a worker would end the server.
                LOG_ERROR("{} failed: {}", self->peer_, log_safe(e.what()));
                answer = error_body(e.what());
            }
            body->clear();
            body->shrink_to_fit();
            asio::post(self->owner_.loop(), [self, answer = std::move(answer)]() mutable {
                self->drop_body();
                self->reply(http::status::ok, "text/plain", std::move(answer), !self->keep_alive_);
            });
        });
    }

    // An unknown account gets the empty answer the client knows; nothing of the token is
    // logged, not even its first characters.
    void refuse_token(const char* reason) {
        LOG_WARN("{} {}: {} characters; answered empty", peer_, reason,
                 intake_->token() ? intake_->token()->size() : 0);
        reply(http::status::ok, "text/plain", {}, true);
    }

    void refuse(http::status status, const std::string& reason) {
        LOG_WARN("{} refused: {}", peer_, log_safe(reason));
        reply(status, "application/json", error_body(reason), true);
    }

    void refuse_silently(const std::string& reason) {
        LOG_WARN("{} closed: {}", peer_, reason);
        close();
    }

    void fail(const char* step, beast::error_code error) {
        if (error != asio::error::eof && error != http::error::end_of_stream &&
            error != asio::error::operation_aborted) {
            LOG_WARN("{} closed: {} failed: {}", peer_, step, log_safe(error.message()));
        }
        close();
    }

    void drop_body() {
        intake_.reset();
        owner_.let_go(held_);
        held_ = 0;
    }

    void reply(http::status status, const char* type, std::string body, bool then_close) {
        if (then_close) drop_body();
        const unsigned version = parser_ ? parser_->get().version() : 11;
        response_.emplace(status, version);
        response_->set(http::field::content_type, type);
        response_->body() = std::move(body);
        response_->keep_alive(!then_close);
        response_->prepare_payload();
        // A reader that never takes the answer gets no longer than a sender.
        lowest().expires_after(limits().request_time);
        http::async_write(
            stream_, *response_,
            [self = this->shared_from_this(), then_close](beast::error_code error, std::size_t) {
                self->response_.reset();
                if (error) return self->fail("write", error);
                if (then_close) return self->drain();
                self->parser_.reset();
                self->wait_for_request(self->limits().idle_time);
            });
    }

    // The write side closes, and what the peer still sends is read and dropped for a moment:
    // closing with unread bytes would reset the connection and could lose the answer.
    void drain() {
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        lowest().expires_after(drain_time);
        chunk_.resize(16 * 1024);
        drain_more();
    }
    void drain_more() {
        lowest().socket().async_read_some(
            asio::buffer(chunk_),
            [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                if (error) return self->close();
                self->drain_more();
            });
    }

    void close() {
        drop_body();
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    http_server::front& owner_;
    Stream stream_;
    const asio::ip::address address_;
    std::string peer_;
    beast::flat_buffer buffer_{header_limit + 4096};
    std::optional<http::request_parser<http::buffer_body>> parser_;
    std::optional<body_intake> intake_;
    std::vector<char> chunk_;
    std::optional<http::response<http::string_body>> response_;
    clock_type::time_point started_;
    bool keep_alive_ = true;
    bool token_accepted_ = false;
    std::size_t held_ = 0;  // body bytes counted against the front's budget
};

void http_server::front::accept() {
    acceptor_.async_accept(loop_, [this](beast::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted) return;
        if (error) {
            // Out of descriptors, mostly: try again shortly instead of spinning.
            LOG_WARN("accepting a connection failed: {}", error.message());
            return retry_accept();
        }
        beast::error_code ignored;
        const tcp::endpoint peer = socket.remote_endpoint(ignored);
        if (ignored || !counts_.admit(peer.address())) {
            refusals_.note(peer.address());
            socket.close(ignored);
            return accept();
        }
        // No Nagle delay: the head and the body of an answer go out in separate writes.
        socket.set_option(tcp::no_delay(true), ignored);
        if (tls_) {
            std::make_shared<connection<beast::ssl_stream<beast::tcp_stream>>>(
                *this, beast::ssl_stream<beast::tcp_stream>(std::move(socket), *tls_context_), peer)
                ->start();
        } else {
            std::make_shared<connection<beast::tcp_stream>>(
                *this, beast::tcp_stream(std::move(socket)), peer)
                ->start();
        }
        accept();
    });
}

void http_server::front::retry_accept() {
    accept_pause_.expires_after(std::chrono::milliseconds(100));
    accept_pause_.async_wait([this](beast::error_code error) {
        if (!error) accept();
    });
}

http_server::http_server(request_router& router, const listen_settings& settings)
    : front_(std::make_unique<front>(router, settings)) {}

http_server::~http_server() {
    stop();
}

int http_server::port() const {
    return front_->port();
}

std::string http_server::url() const {
    return front_->url();
}

void http_server::run() {
    front_->run();
}

void http_server::stop() {
    front_->stop();
}

}  // namespace korvex::server
