// Runs a child process with pipes on all three standard streams and owns temporary directories.
#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

// build_environment reads this when the child inherits the caller's environment.
extern char** environ;

namespace korvex::test {

namespace {

// A pipe whose ends close themselves.
struct pipe_pair {
    // -1 marks a closed end, so closing twice does nothing.
    int fds[2] = {-1, -1};
    pipe_pair() {
        // Close-on-exec keeps every pipe end out of the exec'd program, except the dup2 copies on
        // its standard streams.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
    }
    ~pipe_pair() {
        close_read();
        close_write();
    }
    void close_read() {
        if (fds[0] >= 0) ::close(fds[0]);
        fds[0] = -1;
    }
    void close_write() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
};

std::string resolve_program(const std::string& program) {
    // Any name with a slash is taken as a path, unchanged.
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    // When PATH is unset, the search uses /usr/bin:/bin.
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry means the current directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error("program not found in PATH: " + program);
}

// Overrides are applied last, and nullopt removes a variable. With inherit_environment false and
// {"HOME": nullopt}, only PATH is left.
std::map<std::string, std::string> build_environment(const process_options& options) {
    std::map<std::string, std::string> env;
    if (options.inherit_environment) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const auto eq = text.find('=');
            // Entries without '=' are skipped. A later duplicate name overwrites an earlier one.
            if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
        }
    } else {
        for (const char* name : {"PATH", "HOME"}) {
            if (const char* value = std::getenv(name)) env[name] = value;
        }
    }
    for (const auto& [name, value] : options.environment) {
        if (value) {
            env[name] = *value;
        } else {
            env.erase(name);
        }
    }
    return env;
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The result is -1 when the status is neither a normal exit nor a signal.
int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const process_options& options) {
    // Resolving before fork makes a missing program throw here rather than show up as exit 127.
    const std::string path = resolve_program(program);

    // Everything the child needs is built before fork: only async-signal-safe calls follow it.
    std::vector<std::string> words;
    // argv0 changes only the word the child sees. execve still runs `path`.
    words.push_back(options.argv0.value_or(program));
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_words;
    for (const auto& [name, value] : build_environment(options))
        env_words.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& word : env_words) envp.push_back(word.data());
    envp.push_back(nullptr);

    pipe_pair in_pipe;
    pipe_pair out_pipe;
    pipe_pair err_pipe;

    // The child makes itself a process group leader, so kill(-pid) reaches everything it starts.
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        ::setpgid(0, 0);
        if (options.input) {
            ::dup2(in_pipe.fds[0], STDIN_FILENO);
        } else {
            const int null_fd = ::open("/dev/null", O_RDONLY);
            ::dup2(null_fd, STDIN_FILENO);
        }
        ::dup2(out_pipe.fds[1], STDOUT_FILENO);
        ::dup2(err_pipe.fds[1], STDERR_FILENO);
        // Exit 126 means chdir failed and 127 means execve failed. Both reach the caller as
        // result.status.
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // also done by the child; whichever runs first wins the race harmlessly

    // The parent must drop the write ends of stdout and stderr, or read would never see end of
    // stream after the child exits.
    in_pipe.close_read();
    out_pipe.close_write();
    err_pipe.close_write();
    // A closed stdin end is -1, which keeps it out of the poll below.
    if (!options.input) in_pipe.close_write();

    // A child that stops reading stdin must not block us, so every descriptor is non-blocking.
    if (in_pipe.fds[1] >= 0) set_nonblocking(in_pipe.fds[1]);
    set_nonblocking(out_pipe.fds[0]);
    set_nonblocking(err_pipe.fds[0]);

    process_result result;
    std::size_t input_offset = 0;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    // SIGPIPE is ignored while writing input, so a child that exits early makes write fail with
    // EPIPE instead of killing the test program. The old action is restored after the loop.
    struct sigaction ignore_pipe {};
    struct sigaction previous_pipe {};
    ignore_pipe.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore_pipe, &previous_pipe);

    // Empty input closes stdin at once, so the child reads end of file immediately.
    if (options.input && options.input->empty()) in_pipe.close_write();
    // The loop ends only when both output streams reach end of stream or the deadline passes.
    // stdin may still be open then.
    while (out_pipe.fds[0] >= 0 || err_pipe.fds[0] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Both the group and the pid are killed, in case the child's setpgid has not taken effect
        // yet.
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            break;
        }
        // poll ignores negative descriptors, so streams that are already closed can stay in the
        // array.
        pollfd fds[3] = {{out_pipe.fds[0], POLLIN, 0},
                         {err_pipe.fds[0], POLLIN, 0},
                         {in_pipe.fds[1], POLLOUT, 0}};
        const int ready = ::poll(fds, 3, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            // Any other poll error leaves the loop. The waitpid below then waits with no deadline.
            break;
        }
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            // revents also covers POLLHUP. The read then returns 0 and that stream is closed.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            // EAGAIN or EINTR despite poll keeps the stream open for the next round.
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                (i == 0 ? out_pipe : err_pipe).close_read();
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            // Only the unsent remainder is written. A partial write moves input_offset forward,
            // and the rest goes in later rounds.
            const ssize_t put = ::write(in_pipe.fds[1], options.input->data() + input_offset,
                                        options.input->size() - input_offset);
            if (put > 0) input_offset += static_cast<std::size_t>(put);
            // A hard error such as EPIPE, or the last byte being sent, closes stdin so the child
            // sees end of file.
            if ((put < 0 && errno != EAGAIN && errno != EINTR) ||
                input_offset == options.input->size()) {
                in_pipe.close_write();
            }
        }
    }
    // This also covers leaving the loop by timeout or a poll error.
    in_pipe.close_write();
    ::sigaction(SIGPIPE, &previous_pipe, nullptr);

    int raw = 0;
    // The wait blocks and retries only on EINTR, so it can outlast the timeout for a child that
    // has closed its outputs but still runs.
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    result.status = decode_status(raw);
    // After a normal run, the whole group is killed to end background processes the child started.
    // A timeout has already done so.
    if (!result.timed_out) ::kill(-pid, SIGKILL);  // grandchildren left behind by the child
    return result;
}

// data() of a non-const std::string is writable, so mkdtemp fills in the path in place.
temp_dir::temp_dir() {
    std::string pattern = "/tmp/korvex-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

temp_dir::~temp_dir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove_all(path_, ec);
    // The usual case ends here, with the directory gone.
    if (!ec) return;
    // A test may have taken permissions away; give them back and try again.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks are not followed, so nothing outside the directory gets its permissions
        // changed. Only directories need owner rwx for their entries to be listed and removed.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    // Errors from this second attempt are dropped, so the destructor never throws.
    fs::remove_all(path_, ec);
}

std::string temp_dir::write_file(const std::string& relative, const std::string& content) const {
    const std::filesystem::path target = file(relative);
    std::filesystem::create_directories(target.parent_path());
    // trunc replaces any existing content.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << content;
    // flush also fails on a stream that never opened, so an unopenable target throws here too.
    if (!out.flush()) throw std::runtime_error("cannot write " + target.string());
    return target.string();
}

std::string temp_dir::read_file(const std::string& relative) const {
    // A missing file gives an unopened stream. Copying its rdbuf adds nothing, so the result is
    // empty.
    std::ifstream in(file(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace korvex::test
