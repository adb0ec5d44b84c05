// A real HTTP proxy with Basic authentication on loopback, for proxy tests.
#include "support/tinyproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace korvex::test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port the kernel just handed out; free again once the probe socket is closed.
int pick_free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("tinyproxy: no socket");
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    // Binding to port 0 makes the kernel pick an ephemeral port, and getsockname writes the chosen
    // port back into `address`; the socket is closed before `ok` is checked so it is released on
    // both paths.
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    close(fd);
    if (!ok) throw std::runtime_error("tinyproxy: cannot pick a port");
    return ntohs(address.sin_port);
}

// A successful connect shows that something listens on the port; the probe connection is closed at
// once.
bool accepts_connections(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const sockaddr_in address = loopback(port);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

bool tinyproxy::available() {
    return access(binary, X_OK) == 0;
}

tinyproxy::tinyproxy(const std::string& user, const std::string& password) {
    // The port is picked first because it has to be written into the configuration file.
    port_ = pick_free_port();
    // `user` and `password` go unquoted into the BasicAuth line, so they must hold no blanks or
    // line ends; the proxy listens on and allows only 127.0.0.1.
    const std::string config = dir_.write_file(
        "tinyproxy.conf", "Port " + std::to_string(port_) +
                              "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow "
                              "127.0.0.1\nLogLevel Info\nBasicAuth " +
                              user + " " + password + "\n");
    const std::string log_path = dir_.file("tinyproxy.log");

    // The child gets /dev/null as stdin and the log file as stdout, and its stderr is duplicated
    // from that stdout, so everything it writes lands in the file that log() reads.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> words{binary, "-d", "-c", config};
    // The argv pointers point into `words`, which outlives the spawn; posix_spawn needs the array
    // to end with nullptr.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number instead of setting errno, so any nonzero value means no
    // child was started; the file actions are destroyed before the throw either way.
    const int spawned = posix_spawn(&pid_, binary, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("tinyproxy: cannot start " + std::string(binary));

    // Polls up to 100 times, 50 ms apart, which gives the proxy about five seconds to start
    // listening.
    for (int i = 0; i < 100; ++i) {
        if (accepts_connections(port_)) return;
        int status = 0;
        // WNOHANG reaps a child that has already died without blocking, and its log goes into the
        // error message.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("tinyproxy: exited at start: " + log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A throwing constructor never runs the destructor, so the hung child has to be killed and
    // reaped here.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("tinyproxy: does not accept connections: " + log());
}

tinyproxy::~tinyproxy() {
    // With a pid of 0 or -1, kill would signal the whole process group or every process, so
    // nothing is sent then.
    if (pid_ <= 0) return;
    // Sends SIGTERM and waits up to 40 × 50 ms = 2 s for the child to exit, then kills it outright
    // and reaps it with a blocking wait.
    kill(pid_, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::string tinyproxy::log() const {
    return dir_.read_file("tinyproxy.log");
}

}  // namespace korvex::test
