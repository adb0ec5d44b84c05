// The inverse of payload protection: from payload text back to the fingerprint.
#include "fingerprint/payload_decoder.h"

#include <algorithm>

namespace korvex::txistorra_encoder {

std::size_t snippet_count(const fingerprint& print) {
    // 16 + (9n + 1) div 2 bytes: 9n / 2 snippet bytes for an even n, (9n + 1) / 2 for an odd one.
    if (print.bytes.size() < 16) throw invalid_payload_exception("fingerprint below 16 bytes");
    if (print.bytes.size() == 16 && print.odd) {
        throw invalid_payload_exception("odd count without snippet hashes");
    }
    const std::size_t half_bytes = 2 * (print.bytes.size() - 16) - (print.odd ? 1 : 0);
    if (half_bytes % 9 != 0) throw invalid_payload_exception("length fits no snippet count");
    const std::size_t count = half_bytes / 9;
    if (count % 2 != (print.odd ? 1u : 0u)) {
        throw invalid_payload_exception("odd-count flag does not fit the length");
    }
    return count;
}

std::vector<std::uint64_t> snippet_hashes(const fingerprint& print) {
    const std::size_t count = snippet_count(print);
    std::vector<std::uint64_t> hashes;
    hashes.reserve(count);
    const std::uint8_t* const section = print.bytes.data() + 16;
    for (std::size_t i = 0; i < count; ++i) {
        // Hash i starts at bit 36 i: on a byte boundary for even i, mid-byte for odd i.
        const std::uint8_t* at = section + (9 * i) / 2;
        std::uint64_t value = 0;
        for (int b = 0; b < 5; ++b) value = value << 8 | at[b];
        hashes.push_back(i % 2 == 0 ? value >> 4 : value & 0xFFFFFFFFFull);
    }
    return hashes;
}

fingerprint unprotect_payload(byte_vector payload, const crypto::key_material& keys) {
    if (payload.size() < 18 || (payload.size() - 2) % 16 != 0) {
        throw invalid_payload_exception("payload is not 2 bytes plus whole blocks");
    }
    const std::uint8_t header = payload[0];
    const std::uint8_t rotation = payload[1];
    if ((header & 0xE0) != 0) throw invalid_payload_exception("header byte out of range");
    if (rotation == 1) throw invalid_payload_exception("rotation byte 1");
    const bool odd = (header & 1) != 0;
    const std::size_t pad = header >> 1;

    std::uint8_t* const blocks = payload.data() + 2;
    const std::size_t blocks_size = payload.size() - 2;
    crypto::block_cipher(keys, crypto::block_cipher::direction::decrypt).apply(blocks, blocks_size);

    const std::size_t length = blocks_size - pad;
    for (std::size_t i = length; i < blocks_size; ++i) {
        if (blocks[i] != 0) throw invalid_payload_exception("padding is not zero");
    }
    if (length < 16) throw invalid_payload_exception("fingerprint below 16 bytes");
    const std::size_t r = rotation == 0 ? 0 : rotation - 1u;
    if (r >= std::min<std::size_t>(length, 255)) {
        throw invalid_payload_exception("rotation out of range");
    }

    // The rotated digits, without the "0" that restored an even count.
    const std::size_t digits = 2 * length - (odd ? 1 : 0);
    const auto digit = [&](std::size_t k) -> std::uint8_t {
        const std::uint8_t byte = blocks[k / 2];
        return k % 2 == 0 ? byte >> 4 : byte & 0x0F;
    };
    if (odd && digit(digits) != 0) throw invalid_payload_exception("odd nibble is not zero");

    fingerprint print;
    print.odd = odd;
    print.bytes.assign(length, 0);
    std::size_t k = r;
    for (std::size_t j = 0; j < digits; ++j) {
        // Digit j of the rotated text is digit (j + r) mod digits of the original.
        print.bytes[k / 2] |= static_cast<std::uint8_t>(k % 2 == 0 ? digit(j) << 4 : digit(j));
        if (++k == digits) k = 0;
    }
    snippet_count(print);
    return print;
}

fingerprint decode_payload(std::string_view text, const crypto::key_material& keys) {
    return unprotect_payload(decode_payload_text(text), keys);
}

}  // namespace korvex::txistorra_encoder
