// Throughput measurements on pseudo-files that can match nothing.
#pragma once

#include "scan/scan_settings.h"
#include "web/connection_settings.h"

#include <cstdint>

namespace korvex {

// One measurement of 100 pseudo-files sent by `threads` workers, each to its host entry; false
// (after printing why) when it failed.
bool run_benchmark(const scan_settings& settings, const connection_settings& connection,
                   std::uint64_t threads, double& seconds, double& fps);
int run_action_test_nomatch(const scan_settings& settings, const connection_settings& connection);
int run_action_test_benchmark(const scan_settings& settings, const connection_settings& connection);

}  // namespace korvex
