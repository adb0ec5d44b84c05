// Fuzzes the fingerprint builder and its line hasher against a plain byte-at-a-time model of the
// same rules: digest, normalised lines, repeat ring, 36-bit packing, binary and size policies.
// The first input byte picks the settings, the rest is the file's text.
#include "fingerprint/fingerprint_settings.h"
#include "fingerprint/source_file.h"
#include "fingerprint/tag_stripper.h"
#include "fingerprint/txistorra_encoder.h"
#include "fuzz/fuzz_check.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace korvex;
using digest = std::array<std::uint8_t, 16>;

digest md5(const std::uint8_t* data, std::size_t size) {
    digest out{};
    unsigned int length = 0;
    // The digest length written by EVP_Digest is not needed, since an MD5 digest is always 16
    // bytes.
    EVP_Digest(data, size, out.data(), &length, EVP_md5(), nullptr);
    return out;
}

// The 36-bit prefixes of the text's lines, or nothing when a zero byte makes the text binary.
std::optional<std::vector<std::uint64_t>> model_hashes(const byte_vector& text) {
    std::vector<std::uint64_t> hashes;
    std::string line;
    // Digests of the last five hashed lines, starting zeroed; a line is dropped only when all five
    // slots hold its digest, so four identical lines in a row are kept and the fifth and later
    // ones are not.
    std::array<digest, 5> ring{};
    std::size_t ring_at = 0;
    // Trailing spaces are trimmed; only the first 9999 bytes are hashed; lines of two characters
    // or fewer are neither hashed nor entered in the ring.
    const auto end_line = [&] {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        const std::size_t length = std::min<std::size_t>(line.size(), 9999);
        if (length > 2) {
            const digest h = md5(reinterpret_cast<const std::uint8_t*>(line.data()), length);
            ring[ring_at] = h;
            ring_at = (ring_at + 1) % 5;
            bool all_same = true;
            for (const digest& entry : ring) all_same = all_same && entry == h;
            if (!all_same) {
                // The top 36 bits of the digest: bytes 0 to 3 and the high nibble of byte 4, so 12
                // 34 56 78 9A gives 0x123456789.
                hashes.push_back(std::uint64_t{h[0]} << 28 | std::uint64_t{h[1]} << 20 |
                                 std::uint64_t{h[2]} << 12 | std::uint64_t{h[3]} << 4 | h[4] >> 4);
            }
        }
        line.clear();
    };
    // Tracks whether the last byte closed a line, so a final line without a terminator is still
    // ended.
    bool ended = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t byte = text[i];
        ended = false;
        // A zero byte in the first four bytes is kept as an ordinary character; only a later one
        // makes the text binary.
        if (byte == 0 && i > 3) return std::nullopt;
        if (byte == '\t' || byte == ' ') {
            // Runs of tabs and spaces become one space, and leading whitespace is dropped.
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else if (byte == 0x0A || byte == 0x0B || byte == 0x0C || byte == 0x0D || byte == ';' ||
                   byte == '{' || byte == '}') {
            end_line();
            ended = true;
        } else {
            line += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 0x20 : byte);
        }
    }
    if (!ended) end_line();
    return hashes;
}

byte_vector pack(const digest& whole, const std::vector<std::uint64_t>& hashes) {
    byte_vector out(whole.begin(), whole.end());
    for (std::size_t k = 0; k < hashes.size(); ++k) {
        for (int nibble = 8; nibble >= 0; --nibble) {
            const auto value = static_cast<std::uint8_t>(hashes[k] >> (4 * nibble) & 0x0F);
            // Each hash gives nine nibbles, high first; an even running nibble index opens a new
            // byte and an odd one fills its low half. One hash yields five bytes, the last low
            // nibble zero; two yield nine.
            if ((k * 9 + (8 - nibble)) % 2 == 0) {
                out.push_back(static_cast<std::uint8_t>(value << 4));
            } else {
                out.back() |= value;
            }
        }
    }
    return out;
}

enum class outcome { print, too_few_lines, skip_binary };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const byte_vector text(data + 1, data + size);

    fingerprint_settings settings{};
    settings.skip_binaries = (mode & 1) != 0;
    settings.full_file_only = (mode & 2) != 0;
    const bool strip = (mode & 4) != 0;
    // Half the text's size puts it above the limit; a negative limit never applies.
    if (mode & 8) settings.max_file_length = static_cast<std::int32_t>(text.size() / 2);
    // Checked after bit 8, so bit 16 wins when both are set.
    if (mode & 16) settings.max_file_length = -1;

    const digest whole = md5(text.data(), text.size());
    outcome expected = outcome::print;
    byte_vector expected_bytes(whole.begin(), whole.end());
    bool expected_odd = false;
    const bool has_zero = std::find(text.begin(), text.end(), 0) != text.end();
    // The cast turns -1 into the largest 64-bit value, so a negative limit is never exceeded. Over
    // the limit, a zero byte anywhere counts as binary, unlike the model's rule that ignores the
    // first four bytes.
    if (text.size() > static_cast<std::uint64_t>(settings.max_file_length)) {
        if (settings.skip_binaries && has_zero) expected = outcome::skip_binary;
    } else if (!settings.full_file_only) {
        const auto hashes = model_hashes(strip ? strip_tags(text) : text);
        if (!hashes) {
            if (settings.skip_binaries) expected = outcome::skip_binary;
        } else if (hashes->size() < 6) {
            expected = outcome::too_few_lines;
        } else {
            expected_bytes = pack(whole, *hashes);
            expected_odd = hashes->size() % 2 == 1;
        }
    }

    source_file source;
    source.bytes = text;
    outcome got = outcome::print;
    txistorra_encoder::fingerprint print;
    try {
        // Each exception maps to its outcome; a print keeps the default.
        print = txistorra_encoder::build_fingerprint(source, settings, strip);
    } catch (const txistorra_encoder::too_few_lines_exception&) {
        got = outcome::too_few_lines;
    } catch (const txistorra_encoder::skip_binary_file_exception&) {
        got = outcome::skip_binary;
    }
    fuzz::check(got == expected, "outcome of the fingerprint",
                std::to_string(static_cast<int>(got)) + " vs " +
                    std::to_string(static_cast<int>(expected)));
    if (got != outcome::print) return 0;

    fuzz::check(print.bytes == expected_bytes, "fingerprint bytes");
    fuzz::check(print.odd == expected_odd, "odd-count flag");
    const std::size_t length = print.bytes.size();
    if (length > 16) {
        // 16 + (9n + 1) / 2 bytes for n hashes, and a zero padding nibble when n is odd.
        const std::size_t n = ((length - 16) * 2 - (print.odd ? 1 : 0)) / 9;
        fuzz::check(length == 16 + (9 * n + 1) / 2 && n >= 6, "fingerprint length rule");
        fuzz::check(!print.odd || (print.bytes.back() & 0x0F) == 0, "padding nibble");
    }
    return 0;
}
