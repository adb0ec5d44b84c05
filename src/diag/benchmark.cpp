// Throughput measurements on pseudo-files that can match nothing.
#include "diag/benchmark.h"

#include "common/not_available.h"

namespace korvex {

bool run_benchmark(const options_cli&, std::uint64_t, double&, double&) {
    throw not_available_exception("the benchmark");
}
int run_action_test_nomatch(const options_cli&) { throw not_available_exception("--test-nomatch"); }
int run_action_test_benchmark(const options_cli&) { throw not_available_exception("--test-benchmark"); }

}  // namespace korvex
