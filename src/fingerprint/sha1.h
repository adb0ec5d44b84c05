// SHA-1 digests of whole texts, for the file checksums that bills of materials carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

// The lower-case hexadecimal SHA-1 digest of `size` bytes.
std::string sha1_hex(const std::uint8_t* data, std::size_t size);

inline std::string sha1_hex(std::string_view text) {
    return sha1_hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace korvex
