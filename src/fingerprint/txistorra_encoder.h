// The txistorra fingerprint of a file and its protected, encoded payload text.
#pragma once

#include "common/bytes.h"
#include "fingerprint/crypto.h"
#include "fingerprint/fingerprint_settings.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace korvex {

class source_file;

namespace txistorra_encoder {

class too_few_lines_exception : public std::exception {
  public:
    const char* what() const noexcept override { return "too few lines"; }
};
class binary_file_exception : public std::exception {
  public:
    const char* what() const noexcept override { return "binary file"; }
};
class skip_binary_file_exception : public std::exception {
  public:
    const char* what() const noexcept override { return "skip binary file"; }
};

struct fingerprint {
    byte_vector bytes;
    bool odd = false;
};

// Appends the packed snippet hashes of the text to `fingerprint` (which holds the 16-byte
// full-file digest) and stores their number in `count`.
void hash_lines(const std::uint8_t* text, std::size_t size, byte_vector& fingerprint,
                std::uint32_t& count);

// A 36-bit snippet hash, the 1-based line of the text (lines counted at line feeds) that the
// normalised line it hashes came from, and the letters, digits, '_' and non-ASCII bytes of that
// normalised line (upper case already folded).
struct located_hash {
    std::uint64_t hash;
    std::uint32_t line;
    std::uint16_t word_chars;
};

// The snippet hashes that hash_lines emits for the text, in the same order, each with its
// line. Throws binary_file_exception as hash_lines does.
std::vector<located_hash> locate_snippet_hashes(const std::uint8_t* text, std::size_t size);

// Full-file digest, size limit, full-file-only, tag stripping, binary policy, six-hash minimum.
fingerprint build_fingerprint(source_file& source, const fingerprint_settings& settings,
                              bool strip_tags);

// Rotation by v (0 to 254), padding, per-block encryption, the two header bytes.
byte_vector protect_fingerprint(source_file& source, const crypto::key_material& keys, int v,
                                const fingerprint_settings& settings, bool strip_tags);

// The payload text of a loaded file; scan_exception codes 0 and 1 carry `file_name`.
std::string encode_file(source_file& source, const std::string& file_name,
                        const crypto::key_material& keys, const fingerprint_settings& settings,
                        bool strip_tags);

}  // namespace txistorra_encoder
}  // namespace korvex
