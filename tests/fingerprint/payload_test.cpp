// Payload protection and text: the worked example, layout edge cases, the text alphabet, and
// decoding back to the fingerprint (round trips, refused payloads, the built-in calendar payload).
#include "common/scan_exception.h"
#include "common/text_utils.h"
#include "fingerprint/fingerprint_settings.h"
#include "fingerprint/payload_decoder.h"
#include "fingerprint/payload_text.h"
#include "fingerprint/source_file.h"
#include "fingerprint/txistorra_encoder.h"
#include "fingerprint/worked_example.h"
#include "protocol_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace korvex::txistorra_encoder {
namespace {

const std::string& example_text = test::worked_example_text;

// Only the bytes are filled in and load is never called, so these tests exercise encoding alone
// and never touch the disk.
source_file source_of(const std::string& text) {
    source_file source;
    source.bytes.assign(text.begin(), text.end());
    return source;
}

// A text of `lines` distinct lines.
std::string text_of_lines(std::size_t lines, std::mt19937& generator) {
    // The index i keeps lines distinct even if the generator repeats a value. The generator is
    // shared across calls, so a later call continues the same sequence rather than restarting it.
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += "line " + std::to_string(i) + " " + std::to_string(generator()) + ";\n";
    }
    return text;
}

// Tests change settings_ between rows and never reset it, so each row or loop iteration sets every
// flag it depends on itself.
class payload_test : public testing::Test {
  protected:
    byte_vector protect(const std::string& text, int v) {
        source_file source = source_of(text);
        return protect_fingerprint(source, keys_, v, settings_, false);
    }
    fingerprint fingerprint_of(const std::string& text) {
        source_file source = source_of(text);
        return build_fingerprint(source, settings_, false);
    }
    // The plain blocks of a payload.
    byte_vector open_blocks(byte_vector payload) {
        crypto::block_cipher(keys_, crypto::block_cipher::direction::decrypt)
            .apply(payload.data() + 2, payload.size() - 2);
        return byte_vector(payload.begin() + 2, payload.end());
    }
    // A payload with the given header bytes around encrypted plain blocks.
    byte_vector seal(std::uint8_t header, std::uint8_t rotation, byte_vector blocks) {
        crypto::block_cipher(keys_, crypto::block_cipher::direction::encrypt)
            .apply(blocks.data(), blocks.size());
        byte_vector payload(2 + blocks.size());
        payload[0] = header;
        payload[1] = rotation;
        std::copy(blocks.begin(), blocks.end(), payload.begin() + 2);
        return payload;
    }

    fingerprint_settings settings_{};
    const crypto::key_material keys_{crypto::key_type::fingerprint_key};
};

// With 43 fingerprint bytes (a 16-byte whole-file digest plus six 9-digit hashes), three 16-byte
// blocks hold 48 bytes. The header 0x0A is twice the 5 zero padding bytes, which show as the
// trailing "0000000000" of the plain blocks.
TEST_F(payload_test, worked_example) {
    const byte_vector payload = protect(example_text, 100);
    ASSERT_EQ(50u, payload.size());
    EXPECT_EQ(0x0A, payload[0]);
    EXPECT_EQ(0x0F, payload[1]);
    // The plain blocks are the 86 fingerprint digits rotated left by 14 (rotation byte 15). They
    // open with digits 14..31 of the digest, then the 54 hash digits, then digest digits 0..13.
    const byte_vector blocks = open_blocks(payload);
    EXPECT_EQ(
        "899faf93d5fbdebfe70c68677bb858cf57e32814671716eb265da17d9f5fe625368484328250212b1b8632"
        "0000000000",
        text_utils::to_hex(blocks));
    // A 50-byte payload gives 1 marker + 4 * ceil(50 / 3) = 69 characters. The marker is 50 mod 3
    // = 2.
    const std::string text = encode_payload_text(payload);
    EXPECT_EQ(69u, text.size());
    EXPECT_EQ('2', text[0]);

    const fingerprint print = decode_payload(text, keys_);
    EXPECT_EQ(fingerprint_of(example_text).bytes, print.bytes);
    // Each expected value is one 9-hex-digit (36-bit) snippet hash, taken in order from the
    // fingerprint's digits after its 16-byte digest.
    const std::vector<std::uint64_t> expected = {0x0c68677bb, 0x858cf57e3, 0x281467171,
                                                 0x6eb265da1, 0x7d9f5fe62, 0x536848432};
    EXPECT_EQ(expected, snippet_hashes(print));
}

TEST_F(payload_test, layout_by_fingerprint_length_and_rotation) {
    std::mt19937 generator(5);
    const std::string seven = text_of_lines(7, generator);
    // 60 lines give 16 + 60 * 4.5 = 286 bytes. Header 2 * 2 announces 2 padding bytes, making 288
    // bytes, or 18 blocks.
    const std::string sixty = text_of_lines(60, generator);  // 286-byte fingerprint
    struct row {
        const char* label;
        std::string text;
        bool full_file_only;
        int v;
        std::uint8_t header;
        std::uint8_t rotation;
        std::size_t size;
    };
    // Each row fixes the header (twice the padding byte count, plus 1 for an odd hash count), the
    // rotation byte and the payload size. Seven lines give 16 + 31.5 = 48 bytes with the odd flag,
    // so no padding is needed. At 255 bytes or more the rotation byte is v + 1, reaching 255 for v
    // = 254.
    const row rows[] = {
        {"full-file only", example_text, true, 37, 0x00, 6, 18},
        {"full-file only, v a multiple of 16", example_text, true, 32, 0x00, 0, 18},
        {"v = 0", example_text, false, 0, 0x0A, 0, 50},
        {"v a multiple of the length", example_text, false, 86, 0x0A, 0, 50},
        {"odd count: 48 bytes, no padding", seven, false, 3, 0x01, 4, 50},
        {"at least 255 bytes: r = v", sixty, false, 254, 2 * 2, 255, 2 + 288},
        {"at least 255 bytes, v = 0", sixty, false, 0, 2 * 2, 0, 2 + 288},
    };
    for (const auto& r : rows) {
        settings_.full_file_only = r.full_file_only;
        const byte_vector payload = protect(r.text, r.v);
        ASSERT_EQ(r.size, payload.size()) << r.label;
        EXPECT_EQ(r.header, payload[0]) << r.label;
        EXPECT_EQ(r.rotation, payload[1]) << r.label;
        const std::string text = encode_payload_text(payload);
        // The text is a marker, four symbols per started 3-byte group, and two fewer when size mod
        // 3 is 1. For example, 50 bytes give 69 characters and 290 bytes give 1 + 4 * 97 = 389.
        EXPECT_EQ(1 + 4 * ((r.size + 2) / 3) - (r.size % 3 == 1 ? 2 : 0), text.size()) << r.label;
        EXPECT_EQ(fingerprint_of(r.text).bytes, decode_payload(text, keys_).bytes) << r.label;
    }
    // Full-file-only makes an 18-byte payload. Since 18 mod 3 = 0, the text is marker '0' plus 24
    // symbols, whatever v is.
    settings_.full_file_only = true;
    EXPECT_EQ(25u, encode_payload_text(protect(example_text, 9)).size());
    EXPECT_EQ('0', encode_payload_text(protect(example_text, 9))[0]);
}

// Seven 9-digit hashes after the 32-digit digest make 95 digits, stored in 48 bytes. The unused
// low nibble of the last byte is zero and is flagged by print.odd.
TEST_F(payload_test, odd_count_keeps_its_padding_nibble_at_the_end) {
    std::mt19937 generator(9);
    const std::string seven = text_of_lines(7, generator);
    const fingerprint print = fingerprint_of(seven);
    ASSERT_TRUE(print.odd);
    ASSERT_EQ(48u, print.bytes.size());
    EXPECT_EQ(0, print.bytes.back() & 0x0F);
    // Rotated by one digit, the 95 digits move left and the "0" comes last.
    const std::string hex = text_utils::to_hex(print.bytes).substr(0, 95);
    // With v = 1 only the 95 real digits take part in the rotation, so the zero nibble stays at
    // the end instead of moving into the data.
    EXPECT_EQ(hex.substr(1) + hex.substr(0, 1) + "0",
              text_utils::to_hex(open_blocks(protect(seven, 1))));
}

TEST_F(payload_test, round_trips_for_every_length_class) {
    std::mt19937 generator(77);
    // Zero stands for full-file-only over three lines. The other counts reach six (the minimum),
    // odd and even counts, 53 lines (16 + 238.5 rounded up to exactly 255 bytes), and sizes past
    // that threshold.
    for (const std::size_t lines : {0u, 6u, 7u, 8u, 13u, 53u, 60u, 61u, 300u}) {
        settings_.full_file_only = lines == 0;
        const std::string text = text_of_lines(lines == 0 ? 3 : lines, generator);
        const fingerprint expected = fingerprint_of(text);
        // Seven lines try every v in 0..254. The other counts step by 17, trying 15 values from 0
        // to 238.
        for (int v = 0; v < 255; v += lines == 7 ? 1 : 17) {
            const fingerprint got = decode_payload(encode_payload_text(protect(text, v)), keys_);
            ASSERT_EQ(expected.bytes, got.bytes) << lines << " lines, v = " << v;
            ASSERT_EQ(expected.odd, got.odd) << lines << " lines, v = " << v;
        }
        source_file source = source_of(text);
        // encode_file runs load-free encoding end to end. Its output must decode like the
        // protect-then-text path above.
        const std::string encoded = encode_file(source, "f.c", keys_, settings_, false);
        EXPECT_EQ(expected.bytes, decode_payload(encoded, keys_).bytes) << lines;
        // One hash per line, and none when only the whole file is fingerprinted.
        EXPECT_EQ(lines == 0 ? 0u : lines, snippet_hashes(expected).size());
    }
}

// Both rejections come back as a scan_exception carrying the given file name and an empty
// response. Two lines is fewer than the six needed, giving code 0. A zero byte with skip_binaries
// set gives code 1.
TEST_F(payload_test, encode_file_turns_rejections_into_failures) {
    struct row {
        const char* label;
        std::string text;
        bool skip_binaries;
        int code;
    };
    const row rows[] = {
        {"too few lines", "abc\ndef\n", false, 0},
        {"binary, skipped", "abcdef\n" + std::string(1, '\0'), true, 1},
    };
    for (const auto& r : rows) {
        settings_.skip_binaries = r.skip_binaries;
        source_file source = source_of(r.text);
        try {
            encode_file(source, "dir/x.c", keys_, settings_, false);
            ADD_FAILURE() << r.label;
        } catch (const scan_exception& e) {
            EXPECT_EQ(r.code, e.code()) << r.label;
            EXPECT_EQ("dir/x.c", e.file_name()) << r.label;
            EXPECT_EQ("", e.response()) << r.label;
        }
    }
}

// Bytes are read most significant bit first, six bits per symbol, and the leading marker is the
// byte count mod 3. One trailing byte keeps two symbols ({0xFF} gives 63, 48). Two trailing bytes
// keep all four symbols, the last being a[0]. In the bit-order row, FB EF BE split into four
// 111110 symbols (62), and 04 gives 000001 then 00.
TEST(payload_text, alphabet_groups_and_tail_markers) {
    const std::string a = protocol::payload_alphabet;
    struct row {
        const char* label;
        byte_vector bytes;
        std::string text;
    };
    const row rows[] = {
        {"empty", {}, "0"},
        {"one full group of zeros", {0, 0, 0}, "0" + a.substr(0, 1) + a[0] + a[0] + a[0]},
        {"P mod 3 = 1", {0xFF}, std::string("1") + a[63] + a[48]},
        {"P mod 3 = 2", {0xFF, 0xFF}, std::string("2") + a[63] + a[63] + a[60] + a[0]},
        {"bit order",
         {0xFB, 0xEF, 0xBE, 0x04},
         std::string("1") + a[62] + a[62] + a[62] + a[62] + a[1] + a[0]},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.text, encode_payload_text(r.bytes)) << r.label;
        EXPECT_EQ(r.bytes, decode_payload_text(r.text)) << r.label;
    }
    // Decoding refuses an empty text, a marker other than 0 to 2, a symbol count the marker does
    // not allow, a character outside the alphabet, and set bits beyond the last byte. For example,
    // a[1] as the second symbol after marker 1 sets bits that no byte uses.
    const std::pair<const char*, std::string> refused[] = {
        {"empty", ""},
        {"unknown marker", "3" + a.substr(0, 4)},
        {"length for marker 0", "0" + a.substr(0, 3)},
        {"length for marker 1", "1" + a.substr(0, 4)},
        {"marker 2 without symbols", "2"},
        {"symbol outside the alphabet", "0" + a.substr(0, 3) + ","},
        {"unused bits, marker 1", "1" + a.substr(0, 1) + a[1]},
        {"unused bits, marker 2", "2" + a.substr(0, 3) + a[1]},
    };
    for (const auto& [label, text] : refused) {
        EXPECT_THROW(decode_payload_text(text), invalid_payload_exception) << label;
    }
}

TEST_F(payload_test, refused_payloads) {
    const byte_vector one_block(16, 0);
    // Each refusal is checked by its exact what() text, so rewording a message in the decoder
    // breaks these rows.
    const auto message = [&](const byte_vector& payload) -> std::string {
        try {
            unprotect_payload(payload, keys_);
            return "accepted";
        } catch (const invalid_payload_exception& e) {
            return e.what();
        }
    };
    // Header 2 * 12 announces 12 padding bytes at positions 20..31, so the 1 at position 20 lands
    // in the padding.
    byte_vector padded(32, 0);
    padded[20] = 1;
    // Header 2 * 13 leaves 19 bytes. The 3 bytes past the digest hold 6 digits, not a whole number
    // of 9-digit hashes.
    byte_vector nineteen(32, 0);  // 19 bytes fit no snippet count
    struct row {
        const char* label;
        byte_vector payload;
        const char* what;
    };
    // One zero block is a 16-byte fingerprint. Rotations up to 16 pass and 17 does not. Header 2
    // leaves 15 bytes, and the odd flag needs at least one hash.
    const row rows[] = {
        {"no blocks", {0, 0}, "invalid payload: payload is not 2 bytes plus whole blocks"},
        {"partial block", byte_vector(19, 0),
         "invalid payload: payload is not 2 bytes plus whole blocks"},
        {"high header bits", seal(0x20, 0, one_block), "invalid payload: header byte out of range"},
        {"rotation byte 1", seal(0, 1, one_block), "invalid payload: rotation byte 1"},
        {"rotation beyond the length", seal(0, 17, one_block),
         "invalid payload: rotation out of range"},
        {"padding not zero", seal(2 * 12, 0, padded), "invalid payload: padding is not zero"},
        {"below 16 bytes", seal(2 * 1, 0, one_block),
         "invalid payload: fingerprint below 16 bytes"},
        {"odd flag without hashes", seal(1, 0, one_block),
         "invalid payload: odd count without snippet hashes"},
        {"length fits no count", seal(2 * 13, 0, nineteen),
         "invalid payload: length fits no snippet count"},
        {"smallest valid", seal(0, 16, one_block), "accepted"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.what, message(r.payload)) << r.label;
}

TEST_F(payload_test, built_in_calendar_payload_is_the_calendar_fingerprint) {
    const std::string payload = protocol::calendar_payload;
    // 30 hashes give 16 + 135 = 151 bytes, padded to 160. With the two header bytes that is 162, a
    // multiple of 3, so the text is 1 + 4 * 54 = 217 characters.
    ASSERT_EQ(217u, payload.size());
    source_file source;
    // KORVEX_SOURCE_DIR is supplied at build time. Here load reads from disk, unlike source_of, so
    // the settings' load checks apply.
    source.load(KORVEX_SOURCE_DIR "/data/calendar-2017.txt", settings_);
    const fingerprint expected = build_fingerprint(source, settings_, false);
    const fingerprint decoded = decode_payload(payload, keys_);
    EXPECT_EQ(expected.bytes, decoded.bytes);
    EXPECT_EQ(expected.odd, decoded.odd);
    EXPECT_EQ(30u, snippet_hashes(decoded).size());
}

}  // namespace
}  // namespace korvex::txistorra_encoder
