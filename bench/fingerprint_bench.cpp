// Throughput of fingerprinting: the line hasher, whole-file encoding, and a real tree of files
// (KORVEX_BENCH_TREE, default /usr/include) loaded and encoded one file after another.
#include "common/scan_exception.h"
#include "fingerprint/crypto.h"
#include "fingerprint/fingerprint_settings.h"
#include "fingerprint/source_file.h"
#include "fingerprint/txistorra_encoder.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace korvex;

// Source-like text: indented lines of identifiers and punctuation, about 40 bytes each.
std::string source_text(std::size_t size) {
    // Seeded with a fixed 1, so every run and both sizes produce the same text and throughput
    // stays comparable between runs.
    std::mt19937 generator(1);
    static const char* const words[] = {"int", "return", "value", "if",          "(",
                                        ")",   "=",      "+",     "std::size_t", "count",
                                        "->",  "0",      "1",     "Buffer",      "//"};
    std::string text;
    while (text.size() < size) {
        // Each line is indented by 0, 4 or 8 spaces and carries 3 to 8 words, each followed by a
        // space. It ends in "{" for about a third of lines and ";" otherwise. The loop stops only
        // after a whole line, so the text may exceed `size` by one line.
        text += std::string(4 * (generator() % 3), ' ');
        const std::size_t count = 3 + generator() % 6;
        for (std::size_t i = 0; i < count; ++i) {
            text += words[generator() % std::size(words)];
            text += ' ';
        }
        text += generator() % 3 == 0 ? "{\n" : ";\n";
    }
    return text;
}

void hash_lines_bench(benchmark::State& state) {
    const std::string text = source_text(static_cast<std::size_t>(state.range(0)));
    byte_vector print;
    for (auto _ : state) {
        // Resetting to 16 zero bytes on each pass gives every iteration the same starting print
        // and count.
        print.assign(16, 0);
        std::uint32_t count = 0;
        txistorra_encoder::hash_lines(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size(), print, count);
        // Without DoNotOptimize the compiler could drop the hashing, since its result is otherwise
        // unused.
        benchmark::DoNotOptimize(print.data());
    }
    // Throughput is text bytes times iterations. With Arg(256 << 10), each iteration counts 262144
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// 4 << 10 is 4096 bytes and 256 << 10 is 262144 bytes: one small and one large input.
BENCHMARK(hash_lines_bench)->Arg(4 << 10)->Arg(256 << 10);

// The same hashing with the line of every hash reported, as the server's indexer uses it.
void locate_snippet_hashes_bench(benchmark::State& state) {
    const std::string text = source_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto found = txistorra_encoder::locate_snippet_hashes(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        benchmark::DoNotOptimize(found.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(locate_snippet_hashes_bench)->Arg(4 << 10)->Arg(256 << 10);

void encode_file_bench(benchmark::State& state) {
    const std::string text = source_text(static_cast<std::size_t>(state.range(0)));
    const fingerprint_settings settings{};
    const crypto::key_material keys(crypto::key_type::fingerprint_key);
    source_file source;
    for (auto _ : state) {
        // The bytes are copied back in before each encoding so every pass encodes the same text;
        // the copy is part of the timed loop.
        source.bytes.assign(text.begin(), text.end());
        benchmark::DoNotOptimize(txistorra_encoder::encode_file(source, "", keys, settings, false));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(encode_file_bench)->Arg(4 << 10)->Arg(256 << 10);

// Loading and encoding every regular file of a tree, as a one-thread scan in local mode does.
void tree_bench(benchmark::State& state) {
    const char* root = std::getenv("KORVEX_BENCH_TREE");
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
    // The file list and total size are gathered once, outside the timed loop, so only loading and
    // encoding are measured. An unset variable falls back to /usr/include.
    for (boost::filesystem::recursive_directory_iterator it(root ? root : "/usr/include"), end;
         it != end; ++it) {
        // symlink_status does not follow links, so symbolic links are skipped even when they point
        // at regular files, and no file is counted twice through a link.
        if (boost::filesystem::is_regular_file(it->symlink_status())) {
            files.push_back(it->path().string());
            // Sizes are summed at listing time, so a file that later fails to load still counts
            // toward the reported throughput.
            bytes += boost::filesystem::file_size(it->path());
        }
    }
    const fingerprint_settings settings{};
    const crypto::key_material keys(crypto::key_type::fingerprint_key);
    source_file source;
    for (auto _ : state) {
        for (const auto& path : files) {
            // A file that throws scan_exception is skipped and the rest of the tree still runs;
            // any other exception ends the benchmark.
            try {
                source.load(path, settings);
                benchmark::DoNotOptimize(
                    txistorra_encoder::encode_file(source, path, keys, settings, false));
            } catch (const scan_exception&) {
            }
        }
    }
    // Reports the number of files listed, not the number that loaded and encoded without error.
    state.counters["files"] = static_cast<double>(files.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// One pass over a whole tree is long, so times are shown in milliseconds and the benchmark runs
// for at least 3 seconds to collect several passes.
BENCHMARK(tree_bench)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
