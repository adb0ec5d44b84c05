// A scripted loopback HTTP(S) server for tests: records every request, answers from a script.
#include "support/test_server.h"

#include "common/text_utils.h"
#include "support/tls_cert.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <stdexcept>

namespace korvex::test {

namespace {

// Independent of the shared form codec on purpose: it reads "+" as a blank like a browser form, so
// a value the client forgot to escape arrives changed and the test that sent it fails.
std::string form_decode(const std::string& text) {
    using text_utils::hex_digit_value;
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
                   hex_digit_value(text[i + 2]) >= 0) {
            decoded +=
                static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::vector<std::pair<std::string, std::string>> parse_form(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    if (body.empty()) return fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string pair = body.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            fields.emplace_back(form_decode(pair), "");
        } else {
            fields.emplace_back(form_decode(pair.substr(0, equals)),
                                form_decode(pair.substr(equals + 1)));
        }
        if (end == body.size()) break;
        start = end + 1;
    }
    return fields;
}

int port_of(const sockaddr_storage& address) {
    return address.ss_family == AF_INET
               ? ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port)
               : -1;
}

// httplib gives a handler no access to its socket, so the connection is found among this
// process's descriptors by its two ports and shut down: the client then reads an end of stream
// before any byte of an answer.
void shut_connection(int local_port, int remote_port) {
    DIR* const fds = opendir("/proc/self/fd");
    if (fds == nullptr) return;
    while (const dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2) continue;
        sockaddr_storage local{};
        sockaddr_storage remote{};
        socklen_t local_size = sizeof local;
        socklen_t remote_size = sizeof remote;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_size) != 0) continue;
        if (port_of(local) == local_port && port_of(remote) == remote_port) {
            shutdown(fd, SHUT_RDWR);
        }
    }
    closedir(fds);
}

}  // namespace

std::string recorded_request::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return {};
}

std::string recorded_request::field(const std::string& name) const {
    for (const auto& [key, value] : fields) {
        if (key == name) return value;
    }
    return {};
}

bool recorded_request::has_field(const std::string& name) const {
    for (const auto& field : fields) {
        if (field.first == name) return true;
    }
    return false;
}

std::vector<std::string> recorded_request::field_names() const {
    std::vector<std::string> names;
    for (const auto& field : fields) names.push_back(field.first);
    return names;
}

test_server::test_server(scheme kind)
    : kind_(kind), respond_([](const recorded_request&) { return answer{}; }) {
    // Writing to a connection that was shut on purpose must not kill the test program.
    signal(SIGPIPE, SIG_IGN);
    if (kind_ == scheme::https) {
        tls_dir_ = std::make_unique<temp_dir>();
        tls_ = make_ca_signed_certificate(tls_dir_->path());
        server_ =
            std::make_unique<httplib::SSLServer>(tls_.cert_path.c_str(), tls_.key_path.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) throw std::runtime_error("test server: cannot set up");
    // Idle kept-alive connections would otherwise hold the destructor for seconds.
    server_->set_keep_alive_timeout(1);
    // Headers and body go out in two writes; without this each answer waits for a delayed ACK.
    server_->set_tcp_nodelay(true);
    server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        serve(request, response);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind a loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing to a server whose loop has not begun, so wait for the loop.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

test_server::~test_server() {
    {
        // Silent and endless answers end here; httplib's stop waits for their handlers.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopping_changed_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string test_server::url() const {
    return (kind_ == scheme::https ? "https://127.0.0.1:" : "http://127.0.0.1:") +
           std::to_string(port_);
}

void test_server::respond(handler respond) {
    const std::lock_guard<std::mutex> lock(mutex_);
    respond_ = std::move(respond);
}

void test_server::respond(answer fixed) {
    respond([fixed](const recorded_request&) { return fixed; });
}

void test_server::queue(answer next) {
    const std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(std::move(next));
}

std::vector<recorded_request> test_server::requests() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::size_t test_server::request_count() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

std::size_t test_server::connection_count() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::string> peers;
    for (const recorded_request& request : requests_) peers.insert(request.peer);
    return peers.size();
}

void test_server::serve(const httplib::Request& request, httplib::Response& response) {
    recorded_request record;
    record.path = request.path;
    for (const auto& [name, value] : request.headers) record.headers.emplace_back(name, value);
    record.body = request.body;
    record.fields = parse_form(request.body);
    record.peer = request.remote_addr + ":" + std::to_string(request.remote_port);

    answer reply;
    handler respond;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(record);
        if (!queued_.empty()) {
            reply = std::move(queued_.front());
            queued_.pop_front();
        } else {
            respond = respond_;
        }
    }
    // The handler runs outside the lock so that it may read the record itself.
    if (respond) reply = respond(record);

    const char* const json = "application/json";
    switch (reply.kind) {
        case fault::none:
            response.set_content(reply.body, json);
            break;
        case fault::empty_body:
            response.set_content("", json);
            break;
        case fault::white_space_only:
            response.set_content(" \t\r\n \n", json);
            break;
        case fault::html_500:
            response.status = 500;
            response.set_content(
                "<html><head><title>500 Internal Server Error</title></head>"
                "<body><h1>Internal Server Error</h1></body></html>\n",
                "text/html");
            return;
        case fault::leading_space:
            response.set_content(" " + reply.body, json);
            break;
        case fault::close_connection:
            shut_connection(request.local_port, request.remote_port);
            return;
        case fault::slow:
            std::this_thread::sleep_for(reply.delay);
            response.set_content(reply.body, json);
            break;
        case fault::silent: {
            std::unique_lock<std::mutex> lock(mutex_);
            stopping_changed_.wait(lock, [this] { return stopping_; });
            shut_connection(request.local_port, request.remote_port);
            return;
        }
        case fault::endless:
            response.set_chunked_content_provider(
                json, [this, head = reply.body](std::size_t offset, httplib::DataSink& sink) {
                    static const std::string blanks(64 * 1024, ' ');
                    const std::string& next = offset == 0 ? head : blanks;
                    {
                        const std::lock_guard<std::mutex> lock(mutex_);
                        if (stopping_) return false;
                    }
                    // A failed write means the client hung up; returning false ends the answer.
                    return sink.write(next.data(), next.size());
                });
            break;
    }
    response.status = reply.status;
}

}  // namespace korvex::test
