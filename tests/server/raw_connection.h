// A plain TCP connection to a loopback server for tests that speak HTTP byte by byte: requests
// cut anywhere, trickled, or never finished. One thread owns each connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace korvex::test {

class raw_connection {
  public:
    // Connects to 127.0.0.1:port from `source` (another loopback address stands for another
    // client machine).
    explicit raw_connection(int port, const char* source = "127.0.0.1") {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (socket_ < 0 ||
            ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(socket_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            if (socket_ >= 0) ::close(socket_);
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        }
    }
    ~raw_connection() { ::close(socket_); }
    raw_connection(const raw_connection&) = delete;
    raw_connection& operator=(const raw_connection&) = delete;

    // False once the server has closed or reset the connection.
    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // What arrives until the server closes the connection or `wait` passes without a byte.
    std::string receive(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        std::string received;
        char buffer[65536];
        pollfd ready{socket_, POLLIN, 0};
        while (::poll(&ready, 1, static_cast<int>(wait.count())) > 0) {
            const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return received;
    }

    // Whether the server has closed its side, waiting at most `wait` for it.
    bool closed_by_server(std::chrono::milliseconds wait) {
        receive(wait);
        return closed_;
    }

  private:
    int socket_ = -1;
    bool closed_ = false;
};

}  // namespace korvex::test
