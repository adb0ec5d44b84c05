// The growable byte array that holds file contents, fingerprints and payloads.
#pragma once

#include <cstdint>
#include <vector>

namespace korvex {

using byte_vector = std::vector<std::uint8_t>;

}  // namespace korvex
