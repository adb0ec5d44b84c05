// The walk alone over a real tree (KORVEX_BENCH_TREE, default /usr/include) against `find` over
// the same tree, measured the same way; bench/scan_bench.sh reads both.
#include "scan/scan_settings.h"
#include "scan/target_walk.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An empty KORVEX_BENCH_TREE counts as unset here and also falls back to /usr/include.
std::string bench_tree() {
    const char* tree = std::getenv("KORVEX_BENCH_TREE");
    return tree != nullptr && *tree != '\0' ? tree : "/usr/include";
}

void scan_walk_tree(benchmark::State& state) {
    const korvex::scan_settings settings;
    const std::vector<boost::filesystem::path> targets = {bench_tree()};
    korvex::error_queue errors;
    std::size_t files = 0;
    for (auto _ : state) {
        // A fresh queue on each iteration means every walk starts empty, and `files` holds the
        // count of one walk only.
        korvex::work_queue work;
        korvex::walk_targets(targets, settings, work, errors);
        files = 0;
        // The queue is drained only after walk_targets returns, so the timed work includes popping
        // every queued entry.
        while (!work.empty()) {
            benchmark::DoNotOptimize(work.wait_and_pop());
            ++files;
        }
    }
    state.counters["files"] = static_cast<double>(files);
}
// Wall time is used so the walk is measured the same way as the `find` child, whose own CPU time
// is not charged to this process.
BENCHMARK(scan_walk_tree)->Unit(benchmark::kMillisecond)->UseRealTime();

// `find TREE -type f`, output discarded: the yardstick of the walk.
void scan_find_tree(benchmark::State& state) {
    const std::string tree = bench_tree();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // find's standard output goes to /dev/null so printing costs no terminal or pipe; its
        // standard error is left as it is.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> words = {"find", tree, "-type", "f"};
        std::vector<char*> argv;
        // posix_spawnp takes non-const char pointers; `words` owns the strings and outlives the
        // call.
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        // posix_spawnp searches PATH for find. On failure the file actions are released before the
        // benchmark is skipped.
        if (posix_spawnp(&child, "find", &actions, nullptr, argv.data(), environ) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            state.SkipWithError("cannot start find");
            return;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // Waiting for the child makes each iteration cover the whole find run and reaps the
        // process.
        waitpid(child, &status, 0);
    }
}
BENCHMARK(scan_find_tree)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
