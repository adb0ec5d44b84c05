// The process-wide random source: safe to call from any thread, draws are serialised.
#pragma once

#include <cstdint>

namespace korvex {

// Uniform in [0, 2147483647], from one minimal-standard generator seeded by the system device.
std::int32_t random_int31();

// random_int31() modulo 255: the rotation value of a payload.
std::int32_t draw_rotation_value();

}  // namespace korvex
