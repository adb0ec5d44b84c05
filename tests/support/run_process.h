// Test fixtures that run a program in a controlled environment and own temporary directories.
// Not thread-safe: one run at a time per calling thread; nothing is shared between runs.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvex::test {

struct process_options {
    // Working directory of the child; empty keeps the caller's.
    std::string cwd;
    // When false the child starts from an environment holding only PATH and HOME.
    bool inherit_environment = false;
    // Variables to set (a value) or to remove (std::nullopt), applied after the base environment.
    std::map<std::string, std::optional<std::string>> environment;
    // Text fed to standard input; without it standard input is /dev/null.
    std::optional<std::string> input;
    // The word passed as argv[0]; the program path when absent.
    std::optional<std::string> argv0;
    // The child (and its process group) is killed when it runs longer.
    std::chrono::milliseconds timeout{30000};
};

struct process_result {
    // Exit code, or 128 plus the signal number when a signal ended the child.
    int status = -1;
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Runs `program` (a path, or a name looked up in PATH) with `args` and waits for it.
// Throws std::runtime_error when the program cannot be started at all.
process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const process_options& options = {});

// Owns a fresh directory under /tmp and removes it, whatever it holds, when destroyed.
class temp_dir {
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    // The absolute path of `relative` inside the directory.
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }
    // Writes `content` to `relative`, creating parent directories; returns the absolute path.
    std::string write_file(const std::string& relative, const std::string& content) const;
    // Reads a file inside the directory; empty when it does not exist.
    std::string read_file(const std::string& relative) const;

  private:
    std::string path_;
};

}  // namespace korvex::test

#ifdef KORVEX_BINARY
namespace korvex::test {
namespace {

// The built client, as named by the build of the test program.
[[maybe_unused]] process_result run_korvex(const std::vector<std::string>& args,
                                           const process_options& options = {}) {
    return run_process(KORVEX_BINARY, args, options);
}

}  // namespace
}  // namespace korvex::test
#endif
