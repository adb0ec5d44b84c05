// The fingerprint of a loaded file, its protection and its payload text.
#include "fingerprint/txistorra_encoder.h"

#include "common/log.h"
#include "common/scan_exception.h"
#include "fingerprint/md5.h"
#include "fingerprint/payload_text.h"
#include "fingerprint/random.h"
#include "fingerprint/source_file.h"
#include "fingerprint/tag_stripper.h"

#include <algorithm>
#include <cstring>

namespace korvex::txistorra_encoder {

namespace {

// The minimum of snippet hashes for a file to be matched by its lines.
constexpr std::uint32_t min_snippet_hashes = 6;

// An above-limit file is matched as a whole: its digest, streamed when it was left on disk.
fingerprint above_limit_fingerprint(source_file& source, std::int64_t limit, bool skip_binaries) {
    // Every byte is digested, either from the held bytes or in blocks streamed off the open file;
    // the fingerprint is only that digest, with odd false.
    md5_stream digest;
    const auto take = [&](const std::uint8_t* data, std::size_t size) {
        // With skip_binaries, a zero byte in any block aborts the digest; in the streamed case the
        // rest of the file is not read.
        if (skip_binaries && std::memchr(data, 0, size) != nullptr) {
            throw skip_binary_file_exception();
        }
        digest.update(data, size);
    };
    // Read before streaming, because stream_blocks clears the open file and size() would then
    // report the empty held bytes.
    const std::uint64_t size = source.size();
    if (source.is_streamed()) {
        source.stream_blocks(take);
    } else {
        take(source.bytes.data(), source.bytes.size());
    }
    LOG_INFO("file above limit ({} > {})", size, limit);
    const md5_digest whole = digest.finish();
    return {byte_vector(whole.begin(), whole.end()), false};
}

}  // namespace

fingerprint build_fingerprint(source_file& source, const fingerprint_settings& settings,
                              bool strip_tags) {
    const std::int64_t limit = settings.max_file_length;
    // Compared as unsigned, so a negative limit never applies.
    if (source.size() > static_cast<std::uint64_t>(limit)) {
        return above_limit_fingerprint(source, limit, settings.skip_binaries);
    }

    fingerprint result;
    result.bytes.reserve(1024);
    md5_stream digest;
    // The full-file digest covers the bytes as loaded, before any tag stripping, and begins every
    // fingerprint.
    digest.update(source.bytes.data(), source.bytes.size());
    const md5_digest whole = digest.finish();
    result.bytes.assign(whole.begin(), whole.end());
    // With full_file_only the fingerprint is the digest alone, and the snippet minimum is not
    // checked.
    if (settings.full_file_only) return result;

    // Stripping replaces the held bytes, so afterwards the caller's source no longer holds the
    // file as loaded.
    if (strip_tags) source.bytes = korvex::strip_tags(source.bytes);

    std::uint32_t count = 0;
    try {
        hash_lines(source.bytes.data(), source.bytes.size(), result.bytes, count);
    } catch (const binary_file_exception&) {
        if (settings.skip_binaries) throw skip_binary_file_exception();
        // A binary file without skip_binaries falls back to the 16-byte digest; the resize drops
        // whatever hash_lines appended before it threw.
        result.bytes.resize(16);
        return result;
    }
    // encode_file turns this into the below_threshold code.
    if (count < min_snippet_hashes) throw too_few_lines_exception();
    // An odd number of 36-bit hashes ends in half a byte, which protect_fingerprint leaves out of
    // its digits.
    result.odd = count % 2 == 1;
    return result;
}

byte_vector protect_fingerprint(source_file& source, const crypto::key_material& keys, int v,
                                const fingerprint_settings& settings, bool strip_tags) {
    const fingerprint print = build_fingerprint(source, settings, strip_tags);
    const std::size_t length = print.bytes.size();

    // The hexadecimal digits of the fingerprint, without the padding nibble of an odd count,
    // rotated left by r digits; a digit "0" restores an even count at the end.
    const std::size_t digits = 2 * length - (print.odd ? 1 : 0);
    // The modulus is the byte length capped at 255; for the 16-byte digest alone, r is v mod 16.
    const std::uint32_t modulus = static_cast<std::uint32_t>(std::min<std::size_t>(length, 255));
    // Example: v = 200 with a 41-byte fingerprint gives r = 200 mod 41 = 36.
    const std::uint32_t r = static_cast<std::uint32_t>(v) % modulus;
    const auto digit = [&](std::size_t k) -> std::uint8_t {
        const std::uint8_t byte = print.bytes[k / 2];
        return k % 2 == 0 ? byte >> 4 : byte & 0x0F;
    };

    // Encrypted blocks are 16 bytes each: a length of 41 leaves remainder 9, so pad is 7 and the
    // payload is 2 + 48 bytes.
    const std::size_t remainder = length % 16;
    const std::size_t pad = remainder == 0 ? 0 : 16 - remainder;
    byte_vector payload(2 + length + pad, 0);
    // Bit 0 is the odd flag and the higher bits the pad count (0 to 15); 7 bytes of pad with an
    // odd count give 15.
    payload[0] = static_cast<std::uint8_t>((print.odd ? 1 : 0) + 2 * pad);
    // 0 means no rotation; otherwise r + 1, at most 255, so the value 1 never occurs.
    payload[1] = static_cast<std::uint8_t>(r == 0 ? 0 : r + 1);
    std::uint8_t* const blocks = payload.data() + 2;
    // An even r over an even digit count moves whole bytes: the first r / 2 bytes go to the end.
    if (r % 2 == 0 && !print.odd) {
        // Whole bytes move: a plain byte rotation.
        std::rotate_copy(print.bytes.begin(), print.bytes.begin() + r / 2, print.bytes.end(),
                         blocks);
    } else {
        // Otherwise digits are copied one at a time, starting at digit r and wrapping; the
        // zero-filled payload lets each nibble be ORed into place.
        std::size_t k = r;
        for (std::size_t j = 0; j < digits; ++j) {
            blocks[j / 2] |= static_cast<std::uint8_t>(j % 2 == 0 ? digit(k) << 4 : digit(k));
            if (++k == digits) k = 0;
        }
    }
    // The rotated bytes and the zero padding are encrypted in place; the two header bytes stay
    // plain.
    crypto::block_cipher(keys, crypto::block_cipher::direction::encrypt)
        .apply(blocks, length + pad);
    return payload;
}

std::string encode_file(source_file& source, const std::string& file_name,
                        const crypto::key_material& keys, const fingerprint_settings& settings,
                        bool strip_tags) {
    // A fresh rotation value is drawn for each call, so two encodings of one file need not be
    // equal.
    const int v = draw_rotation_value();
    byte_vector payload;
    try {
        payload = protect_fingerprint(source, keys, v, settings, strip_tags);
    } catch (const too_few_lines_exception&) {
        // The encoder's own exceptions become scan_exception codes that carry the file name; any
        // other exception passes through unchanged.
        throw scan_exception(failure_code::below_threshold, file_name);
    } catch (const skip_binary_file_exception&) {
        throw scan_exception(failure_code::binary_file, file_name);
    }
    std::string text = encode_payload_text(payload);
    LOG_INFO("hashes: {}", text);
    return text;
}

}  // namespace korvex::txistorra_encoder
