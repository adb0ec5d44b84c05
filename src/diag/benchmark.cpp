// Throughput measurements on pseudo-files that can match nothing.
// The progress record is shared by the workers of one measurement and changed only under its
// own lock; everything else here runs on the main thread.
#include "diag/benchmark.h"

#include "common/log.h"
#include "common/text_utils.h"
#include "scan/scan_engine.h"

#include <fmt/core.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace korvex {

namespace {

constexpr int pseudo_file_count = 100;
constexpr int bar_columns = 50;

std::int64_t wall_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class progress_record {
  public:
    progress_record(std::uint64_t threads, int total)
        : label_(fmt::format("{:>3} threads: ", threads)), total_(total) {}

    // Called by the workers after each finished pseudo-file.
    void advance() {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        fmt::print("\r{}", text_locked());
        std::fflush(stdout);
    }

    std::string text() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return text_locked();
    }

  private:
    std::string text_locked() const {
        // Whole numbers throughout: 58 / 100 * 50 in floating point falls just short of 29.
        const int filled = count_ * bar_columns / total_;
        return label_ + "[" + std::string(static_cast<std::size_t>(filled), '=') +
               std::string(static_cast<std::size_t>(bar_columns - filled), ' ') + "]";
    }

    const std::string label_;
    const int total_;
    int count_ = 0;
    mutable std::mutex mutex_;
};

// Host entries are shown to the user, who may have written a password into one.
std::string joined_hosts(const connection_settings& connection) {
    std::string text;
    for (const std::string& host : connection.hosts) {
        if (!text.empty()) text += ", ";
        text += text_utils::mask_url_credentials(host);
    }
    return text;
}

void print_optimum(std::uint64_t threads, double fps) {
    fmt::print("optimal configuration: {} threads ({:g} fps)\n", threads, fps);
}

}  // namespace

bool run_benchmark(const scan_settings& settings, const connection_settings& connection,
                   std::uint64_t threads, double& seconds, double& fps) {
    try {
        const std::int64_t t0 = wall_clock_ns();
        progress_record progress(threads, pseudo_file_count);
        // Probes of no file print nothing; the writer only satisfies the engine.
        std::string unused_output;
        result_writer out(unused_output);
        start_scan_engine(
            threads, settings, out,
            [](work_queue& work, error_queue& errors) {
                for (int i = 0; i < pseudo_file_count && errors.empty(); ++i) {
                    work.push(work_item{work_kind::nomatch, {}, {}});
                }
            },
            [&progress](int, int) { progress.advance(); },
            // Probes always go to the server, also when scans would write local records.
            worker_connections(connection, false));
        const std::int64_t t1 = wall_clock_ns();
        seconds = static_cast<double>(t1 - t0) / 1e9;
        fps = pseudo_file_count / seconds;
        fmt::print("\r{} {}", progress.text(), fmt::format("{:g} fps", fps));
        std::fflush(stdout);
        fmt::print("\n");
        std::fflush(stdout);
        return true;
    } catch (const std::exception& e) {
        fmt::print("\nBenchmark failed:\n  {}", e.what());
        std::fflush(stdout);
        seconds = 0;
        fps = 0;
        return false;
    }
}

int run_action_test_nomatch(const scan_settings& settings, const connection_settings& connection) {
    fmt::print("Starting KORVEX nomatch test against: {}\nScanning 100 pseudo-files\n",
               joined_hosts(connection));
    std::fflush(stdout);
    double seconds = 0;
    double fps = 0;
    if (!run_benchmark(settings, connection, settings.threads, seconds, fps)) return 1;
    fmt::print("\nTest completed in {:g} seconds\nScan performance: {:g} files per second\n",
               seconds, fps);
    return 0;
}

int run_action_test_benchmark(const scan_settings& settings,
                              const connection_settings& connection) {
    fmt::print("Starting KORVEX benchmark against: {}\n",
               connection.hosts.empty()
                   ? std::string()
                   : text_utils::mask_url_credentials(connection.hosts.front()));
    std::fflush(stdout);
    double best = -1.0;
    std::optional<std::uint64_t> best_threads;
    for (std::uint64_t n = 1;; ++n) {
        double seconds = 0;
        double fps = 0;
        if (!run_benchmark(settings, connection, n, seconds, fps)) break;
        if (fps > best) {
            best = fps;
            best_threads = n;
        } else if (best_threads && fps < best) {
            print_optimum(*best_threads, best);
            return 0;
        }
    }
    if (best_threads) {
        print_optimum(*best_threads, best);
    } else {
        fmt::print("no optimal configuration found\n");
    }
    return 1;
}

}  // namespace korvex
