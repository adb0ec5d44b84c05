// Runs the built korvex-server in the background for a test: started with its arguments, its
// URL read from the first line it prints, stopped (SIGTERM, then SIGKILL) when destroyed.
// One thread owns it.
#pragma once

#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The caller's environment, handed unchanged to the spawned server.
extern char** environ;

namespace korvex::test {

class server_process {
  public:
    // The steps run in order: make the pipe, spawn the server with stdout on the pipe and stderr
    // in `log_path`, close the parent's write end, then wait up to 20 seconds for the first line.
    // It throws if the pipe, the spawn or the first line fails. When the first line is wrong, the
    // child is stopped before the throw.
    server_process(const std::string& program, const std::vector<std::string>& args,
                   const std::string& log_path) {
        int out[2];
        // O_CLOEXEC keeps both ends out of the server's exec. The dup2 copy on stdout is not
        // close-on-exec, so it survives.
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The argv entries point into `words`, so `words` must outlive the posix_spawn call.
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Once the parent's copy is closed, read sees end of stream as soon as the server exits,
        // instead of waiting out the timeout.
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start " + program);
        }
        out_ = out[0];
        const std::string line = read_line(std::chrono::seconds(20));
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) != 0) {
            stop();
            throw std::runtime_error("the server did not start: '" + line + "'");
        }
        url_ = line.substr(prefix.size());
    }
    ~server_process() { stop(); }
    server_process(const server_process&) = delete;
    server_process& operator=(const server_process&) = delete;

    const std::string& url() const { return url_; }

    // Ends the server and returns its exit status (128 + signal when killed).
    int stop() {
        // A second call, such as the destructor after an explicit stop, returns the saved status
        // without signalling again.
        if (pid_ <= 0) return status_;
        kill(pid_, SIGTERM);
        int raw = 0;
        // This allows up to 100 checks 50 ms apart, about five seconds, for the server to exit on
        // SIGTERM before SIGKILL.
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &raw, 0);
            pid_ = -1;
        }
        if (out_ >= 0) close(out_);
        out_ = -1;
        // A server killed by SIGKILL (9) gives 137.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_;
    }

  private:
    std::string read_line(std::chrono::milliseconds timeout) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{out_, POLLIN, 0};
            // Polling in 100 ms slices lets the deadline be rechecked. When the deadline passes,
            // whatever part of the line has arrived is returned.
            if (poll(&ready, 1, 100) <= 0) continue;
            // End of stream or a read error ends the line just as a newline does. The newline is
            // never part of the result.
            if (read(out_, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string url_;
};

}  // namespace korvex::test
