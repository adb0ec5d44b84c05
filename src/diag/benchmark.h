// Throughput measurements on pseudo-files that can match nothing.
#pragma once

#include <cstdint>

namespace korvex {

class options_cli;

// One measurement of 100 pseudo-files; false (after printing why) when it failed.
bool run_benchmark(const options_cli& settings, std::uint64_t threads, double& seconds,
                   double& fps);
int run_action_test_nomatch(const options_cli& settings);
int run_action_test_benchmark(const options_cli& settings);

}  // namespace korvex
