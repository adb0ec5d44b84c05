// Combining the command line, the configuration file, the environment and the defaults.
#pragma once

#include <cstdint>

namespace korvex {

// Twice the hardware thread count, at most 8; a platform that reports no count still gets one.
std::uint64_t automatic_thread_count(unsigned hardware_threads);

}  // namespace korvex
