// Snippet hashing: the worked example, normalisation edge cases, and random texts against a
// plain byte-by-byte rendering of the rules.
#include "common/text_utils.h"
#include "fingerprint/md5.h"
#include "fingerprint/txistorra_encoder.h"
#include "fingerprint/worked_example.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace korvex::txistorra_encoder {
namespace {

// Uses OpenSSL's MD5 as an independent reference for the client's own implementation.
std::string md5_hex(const std::string& text) {
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    return text_utils::to_hex(digest, 16);
}

// The snippet section of the given lines, packed as hexadecimal: 9 digits per hash, plus a
// "0" for the padding nibble of an odd count.
std::string expected_section(const std::vector<std::string>& lines) {
    // Each hash adds its first 9 hex digits. An odd count leaves half a byte, filled with "0". For
    // example, 3 lines give 27 digits plus "0", which is 14 bytes.
    std::string hex;
    for (const auto& line : lines) hex += md5_hex(line).substr(0, 9);
    if (lines.size() % 2 == 1) hex += "0";
    return hex;
}

struct hashed {
    std::string section;  // hexadecimal snippet section
    std::uint32_t count;
};

hashed hash_text(const std::string& text) {
    // Sixteen zero bytes stand where the file digest would be, and hash_lines appends the snippet
    // section after them.
    byte_vector print(16, 0);
    // Preset to 99 so the test shows that hash_lines sets the count rather than adding to it.
    std::uint32_t count = 99;
    hash_lines(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), print, count);
    // The section takes (9 * count + 1) / 2 bytes; 6 lines give 27 bytes, for 43 in all.
    EXPECT_EQ(16 + (9 * count + 1) / 2, print.size());
    return {text_utils::to_hex(print.data() + 16, print.size() - 16), count};
}

TEST(line_hasher, worked_example) {
    const std::string& text = test::worked_example_text;
    ASSERT_EQ(77u, text.size());
    // The six normalised lines of the worked example, with the full MD5 of each.
    const std::pair<const char*, const char*> lines[] = {
        {"int total = 0", "0c68677bba4721401f4904a5a5897613"},
        {"for (i = 0", "858cf57e3a05e68b29656036c982a4a1"},
        {"i < n", "281467171fdeab86696bac11b8ca89ab"},
        {"i++)", "6eb265da1d0796655266a93c9a03a093"},
        {"total += i", "7d9f5fe62dc243573f09041cbbf76bb4"},
        {"return total", "536848432374e4139a16351871fc2f33"},
    };
    for (const auto& [line, digest] : lines) {
        const md5_digest own = md5_of(reinterpret_cast<const std::uint8_t*>(line),
                                      std::char_traits<char>::length(line));
        EXPECT_EQ(digest, text_utils::to_hex(own.data(), 16)) << line;
    }

    // The first 16 bytes of the print are the MD5 of the whole 77-byte text, computed
    // incrementally.
    md5_stream whole;
    whole.update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const md5_digest file_digest = whole.finish();
    byte_vector print(file_digest.begin(), file_digest.end());
    std::uint32_t count = 0;
    hash_lines(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), print, count);
    EXPECT_EQ(6u, count);
    ASSERT_EQ(43u, print.size());
    // The 32-digit file digest is followed by six 9-digit prefixes, one from each line digest
    // above. Six is even, so no padding digit follows.
    EXPECT_EQ(
        "8250212b1b8632899faf93d5fbdebfe7"
        "0c68677bb858cf57e32814671716eb265da17d9f5fe62536848432",
        text_utils::to_hex(print));
}

TEST(line_hasher, own_md5_matches_the_library_at_every_block_boundary) {
    std::string text;
    // Lengths from 0 to 200 cross the 56-byte padding limit and the 64-byte block edge three times
    // each.
    for (std::size_t size = 0; size <= 200; ++size) {
        const md5_digest own =
            md5_of(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        ASSERT_EQ(md5_hex(text), text_utils::to_hex(own.data(), 16)) << size;
        text.push_back(static_cast<char>('a' + size % 26));
    }
}

TEST(line_hasher, normalisation) {
    // Longer than the 9999-byte cut, so the rows below can test the cut.
    const std::string letters(12000, 'q');
    struct row {
        const char* label;
        std::string text;
        std::vector<std::string> lines;
    };
    const row rows[] = {
        {"runs of five and more identical lines keep four",
         "abc;abc;abc;abc;abc;abc;abc;\ndef",
         {"abc", "abc", "abc", "abc", "def"}},
        {"alternating lines are all kept",
         "abc\nabd\nabc\nabd\nabc\nabd\nabc\nabd\n",
         {"abc", "abd", "abc", "abd", "abc", "abd", "abc", "abd"}},
        {"a run resumes after a different line",
         "aaa\naaa\naaa\naaa\naaa\nbbb\naaa\naaa\naaa\naaa\naaa\naaa\n",
         {"aaa", "aaa", "aaa", "aaa", "bbb", "aaa", "aaa", "aaa", "aaa"}},
        {"case folds, single inner spaces stay", "ABC\nabc\na b c\n", {"abc", "abc", "a b c"}},
        {"blanks collapse and trim", " \tfoo\t \tbar  \n;  x  y  z\t", {"foo bar", "x y z"}},
        {"every terminator ends a line",
         "aaa\rbbb\vccc\fddd;eee{fff}ggg\r\nhhh",
         {"aaa", "bbb", "ccc", "ddd", "eee", "fff", "ggg", "hhh"}},
        {"one- and two-byte lines give nothing", "a;b;c\nab\n", {}},
        {"final line without terminator", "abc", {"abc"}},
        {"empty text", "", {}},
        {"zero bytes in the first four positions stay",
         std::string("\0a\0b\nxyz", 8),
         {std::string("\0a\0b", 4), "xyz"}},
        {"high bytes unchanged, only ASCII folds", "\xc3\x89T\xff\x80Z\n", {"\xc3\x89t\xff\x80z"}},
        {"long line cut at 9999", letters + "\nabc", {letters.substr(0, 9999), "abc"}},
        {"cut after the trim",
         letters.substr(0, 9999) + " \nabc\n",
         {letters.substr(0, 9999), "abc"}},
        {"a space at byte 10000 is cut, not trimmed",
         letters.substr(0, 9999) + " x\n",
         {letters.substr(0, 9999)}},
        {"space at byte 9999 is kept by the cut",
         letters.substr(0, 9998) + " xy\n",
         {letters.substr(0, 9998) + " "}},
    };
    for (const auto& r : rows) {
        const hashed got = hash_text(r.text);
        EXPECT_EQ(r.lines.size(), got.count) << r.label;
        EXPECT_EQ(expected_section(r.lines), got.section) << r.label;
    }
}

// A zero byte at index 4 or later marks the text as binary, while the rows above keep zeros at
// indexes 0 to 3 as text.
TEST(line_hasher, zero_byte_from_position_four_is_binary) {
    for (const std::string& text : {std::string("abcd\0", 5), std::string("ab\ncd\nef\n\0", 10),
                                    std::string("\0\0\0\0\0", 5)}) {
        byte_vector print(16, 0);
        std::uint32_t count = 0;
        EXPECT_THROW(hash_lines(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                print, count),
                     binary_file_exception)
            << text.size();
    }
}

// The rules applied one byte at a time, with a growable line and a search over the ring.
std::vector<std::string> reference_lines(const std::string& text) {
    std::vector<std::string> out;
    // The last five digests start as sixteen NUL bytes each, which never equal a 32-digit hex
    // digest, so the first four lines of a run are always kept.
    std::vector<std::string> ring(5, std::string(16, '\0'));
    std::size_t ring_index = 0;
    std::string line;
    const auto end_line = [&] {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        const std::string counted = line.substr(0, 9999);
        line.clear();
        // Lines of two bytes or fewer are neither hashed nor stored in the ring.
        if (counted.size() <= 2) return;
        const std::string digest = md5_hex(counted);
        // The digest is stored before the comparison, and dropped lines are stored as well. A line
        // is dropped only when all five slots are equal. For seven "abc" lines, the first four are
        // kept and the fifth to seventh are dropped.
        ring[ring_index] = digest;
        ring_index = (ring_index + 1) % 5;
        for (const auto& entry : ring) {
            if (entry != digest) {
                out.push_back(counted);
                return;
            }
        }
    };
    bool ended = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        ended = false;
        // A tab or space becomes one space, never at the start of a line and never twice in a row.
        if (byte == '\t' || byte == ' ') {
            if (!line.empty() && line.back() != ' ') line.push_back(' ');
        } else if (byte == 10 || byte == 11 || byte == 12 || byte == 13 || byte == ';' ||
                   byte == '{' || byte == '}') {
            end_line();
            // Records whether the last byte was a terminator, so that an unterminated final line
            // is still closed after the loop.
            ended = true;
        } else if (byte >= 'A' && byte <= 'Z') {
            // Only ASCII capitals fold to lower case; bytes of 0x80 and above pass through
            // unchanged.
            line.push_back(static_cast<char>(byte + 0x20));
        } else {
            line.push_back(c);
        }
    }
    // The reference does not model the binary check, which is why the random texts put zero bytes
    // only at the start.
    if (!text.empty() && !ended) end_line();
    return out;
}

TEST(line_hasher, random_texts_follow_the_rules) {
    std::mt19937 generator(2024);
    // Every class of byte, the neighbours of the letter range, and blanks often enough to
    // make runs of them.
    const std::string symbols = "aB \t\n;{}\r\x80Zz  \n@[AZ\x0b\x0c\x7f\xff\t ";
    for (int round = 0; round < 600; ++round) {
        std::string text;
        // Zero bytes within the first four positions are text, not a sign of a binary file.
        if (round % 7 == 0) text.append(1 + generator() % 4, '\0');
        const std::size_t size = generator() % 400;
        // A few fixed lines repeated make runs of identical lines likely.
        while (text.size() < size) {
            if (generator() % 40 == 0) {
                // Lines of one to five MD5 blocks once normalised.
                text.append(20 + generator() % 300, static_cast<char>('a' + generator() % 3));
            } else if (generator() % 4 == 0) {
                text += generator() % 2 ? "xyz\n" : "XyZ ;";
            } else {
                text.push_back(symbols[generator() % symbols.size()]);
            }
        }
        // Every tenth round ends with 10000 to 10002 'w' bytes, which the 9999-byte cut must
        // shorten.
        if (round % 10 == 0) text.append(10000 + generator() % 3, 'w');
        // Blanks around the end of the line buffer: the cut at 9999 bytes and the trimming.
        if (round % 10 == 5) {
            // Alternating letters and spaces bring the line's end close to the cut, so that the
            // cut and the trimming meet.
            const std::size_t end = text.size() + 9980 + generator() % 40;
            while (text.size() < end) text += generator() % 3 ? "Ab" : "  ";
        }
        const hashed got = hash_text(text);
        const std::vector<std::string> lines = reference_lines(text);
        ASSERT_EQ(lines.size(), got.count) << round;
        ASSERT_EQ(expected_section(lines), got.section) << round;
    }
}

}  // namespace
}  // namespace korvex::txistorra_encoder
