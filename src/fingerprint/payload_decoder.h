// The inverse of payload protection: from payload text back to the fingerprint, for the
// matching server and the tests.
#pragma once

#include "fingerprint/crypto.h"
#include "fingerprint/payload_text.h"
#include "fingerprint/txistorra_encoder.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvex::txistorra_encoder {

// The fingerprint and odd-count flag protected in `payload`: blocks decrypted, padding, rotation
// and odd nibble undone. invalid_payload_exception when the bytes cannot come from the encoder
// under this key (bad header, rotation out of range, non-zero padding, impossible length).
fingerprint unprotect_payload(byte_vector payload, const crypto::key_material& keys);

// decode_payload_text followed by unprotect_payload.
fingerprint decode_payload(std::string_view text, const crypto::key_material& keys);

// The number of snippet hashes of a fingerprint; invalid_payload_exception when its length and
// odd-count flag fit no count.
std::size_t snippet_count(const fingerprint& print);

// The 36-bit snippet hashes of a fingerprint, in line order.
std::vector<std::uint64_t> snippet_hashes(const fingerprint& print);

}  // namespace korvex::txistorra_encoder
