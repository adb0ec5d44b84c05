// The snippet hashes of a text: normalised lines, 36-bit MD5 prefixes, repeats cut at four.
#include "common/base_exception.h"
#include "common/log.h"
#include "fingerprint/md5.h"
#include "fingerprint/txistorra_encoder.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvex::txistorra_encoder {

namespace {

// What a byte does to the line being built.
enum byte_kind : std::uint8_t { append, blank, end_of_line, zero };

struct byte_table {
    std::uint8_t kind[256];
    std::uint8_t value[256];  // the byte appended for `append`
};

constexpr byte_table make_table() {
    byte_table table{};
    for (int b = 0; b < 256; ++b) {
        table.kind[b] = append;
        table.value[b] = static_cast<std::uint8_t>(b >= 'A' && b <= 'Z' ? b + 0x20 : b);
    }
    table.kind[0x00] = zero;
    table.kind['\t'] = blank;
    table.kind[' '] = blank;
    table.value['\t'] = ' ';
    for (const int b : {0x0A, 0x0B, 0x0C, 0x0D, 0x3B, 0x7B, 0x7D}) table.kind[b] = end_of_line;
    return table;
}

constexpr byte_table table = make_table();

// Lines count over their first 9999 bytes only; the buffer keeps one more so that a trailing
// space can be trimmed from a line of exactly 10000 bytes, and one spare slot that absorbs the
// writes past the end of a longer line.
constexpr std::size_t max_line = 9999;
constexpr std::size_t line_capacity = max_line + 1;

// Letters, digits, '_' and the bytes of non-ASCII characters of a normalised line: what tells
// code apart from punctuation and keywords.
std::uint16_t word_characters(const std::uint8_t* line, std::size_t length) {
    std::uint16_t count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = line[i];
        count += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
    }
    return count;
}

// Lines of up to four MD5 blocks are hashed eight at a time, in batches of lines with the same
// block count; the digests then enter the repeat ring and the fingerprint in line order, exactly
// as if each line had been hashed on its own.
constexpr std::size_t lanes = 8;
constexpr std::size_t batched_blocks = 4;
constexpr std::size_t max_pending = 64;

// The line hasher; with `located` it also counts line feeds and reports each emitted hash with
// the line it came from. The plain instance compiles without any of that work.
template <bool located>
class line_hasher {
  public:
    explicit line_hasher(byte_vector& fingerprint, std::vector<located_hash>* found = nullptr)
        : fingerprint_(fingerprint), found_(found) {}

    void run(const std::uint8_t* text, std::size_t size) {
        std::size_t length = 0;  // bytes of the current line, also beyond the capacity
        bool last_is_space = false;
        std::size_t i = 0;
#if defined(__SSE2__)
        while (i + 16 <= size) {
            if (length + 16 > sizeof(line_)) {
                consume(text, i, length, last_is_space);
                ++i;
                continue;
            }
            i = consume_chunk(text, i, length, last_is_space);
        }
#endif
        for (; i < size; ++i) consume(text, i, length, last_is_space);
        if (size != 0 && table.kind[text[size - 1]] != end_of_line) {
            end_line(length, last_is_space);
        }
        flush();
    }

    std::uint32_t count() const {
        return count_;
    }

  private:
    // One byte of the text at position `i`.
    void consume(const std::uint8_t* text, std::size_t i, std::size_t& length,
                 bool& last_is_space) {
        const std::uint8_t byte = text[i];
        const std::uint8_t kind = table.kind[byte];
        if (kind <= blank) {
            // Appends the byte, or one space for a blank that does not follow a space or start
            // the line.
            const bool is_blank = kind == blank;
            const bool write = !is_blank || (length != 0 && !last_is_space);
            line_[length < line_capacity ? length : line_capacity] = table.value[byte];
            last_is_space = is_blank && length != 0;
            length += write;
        } else if (kind == end_of_line) {
            end_line(length, last_is_space);
            if constexpr (located) source_line_ += byte == '\n';
            length = 0;
            last_is_space = false;
        } else {
            if (i > 3) {
                LOG_INFO("binary file detected");
                throw binary_file_exception();
            }
            line_[length < line_capacity ? length : line_capacity] = 0;
            ++length;
            last_is_space = false;
        }
    }

#if defined(__SSE2__)
    // Sixteen bytes at `i` classified at once and written to the line already normalised (case
    // folded, tabs as spaces). While no byte ends the line, is zero, or is a blank that adds
    // nothing, the written bytes are the line's; otherwise they are its bytes up to the first
    // such event, which is handled here. Returns the position of the next byte to read.
    // A byte-at-a-time loop mispredicted its branches at nearly every blank and line end.
    std::size_t consume_chunk(const std::uint8_t* text, std::size_t i, std::size_t& length,
                              bool& last_is_space) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const auto in_range = [&](std::uint8_t low, std::uint8_t span) {
            const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(low)));
            return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(span))),
                                  offset);
        };
        const auto equals = [&](char value) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(value)); };
        const __m128i tab = equals('\t');
        const __m128i blanks = _mm_or_si128(tab, equals(' '));
        const __m128i ends =
            _mm_or_si128(_mm_or_si128(in_range(0x0A, 3), equals(';')),
                         _mm_or_si128(_mm_or_si128(equals('{'), equals('}')), equals('\0')));
        // 'A'..'Z' gain 0x20; a tab gains 0x17 and becomes a space.
        const __m128i folded =
            _mm_add_epi8(bytes, _mm_or_si128(_mm_and_si128(in_range('A', 25), _mm_set1_epi8(0x20)),
                                             _mm_and_si128(tab, _mm_set1_epi8(0x17))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line_ + length), folded);

        const auto blank_bits = static_cast<unsigned>(_mm_movemask_epi8(blanks));
        const auto end_bits = static_cast<unsigned>(_mm_movemask_epi8(ends));
        // A blank adds nothing at the start of a line or after another blank.
        const unsigned follows_space = length == 0 || last_is_space ? 1u : 0u;
        const unsigned idle_bits = blank_bits & ((blank_bits << 1) | follows_space);
        const unsigned events = end_bits | idle_bits;
        if (events == 0) {
            length += 16;
            last_is_space = (blank_bits >> 15) != 0;
            return i + 16;
        }
        const auto first = static_cast<unsigned>(__builtin_ctz(events));
        if (first != 0) {
            length += first;
            last_is_space = ((blank_bits >> (first - 1)) & 1u) != 0;
        }
        if ((idle_bits >> first) & 1u) {
            // The whole run of blanks adds nothing and leaves the line as it is.
            return i + first + static_cast<unsigned>(__builtin_ctz(~(blank_bits >> first)));
        }
        consume(text, i + first, length, last_is_space);
        return i + first + 1;
    }
#endif

    // Lines padded to the same block count, waiting to be hashed side by side.
    struct batch {
        std::size_t used = 0;
        std::size_t line_of_lane[lanes];
        alignas(64) std::uint8_t messages[lanes][64 * batched_blocks];
    };

    void end_line(std::size_t length, bool last_is_space) {
        // The buffer never holds two spaces in a row, so trimming removes at most one byte.
        if (last_is_space) --length;
        if (length > max_line) length = max_line;
        if (length <= 2) return;

        const std::size_t line = pending_count_++;
        if constexpr (located) {
            pending_line_[line] = source_line_;
            pending_words_[line] = word_characters(line_, length);
        }
        const std::size_t blocks = md5_padded_blocks(length);
        if (blocks <= batched_blocks) {
            batch& group = batches_[blocks - 1];
            md5_pad(line_, length, group.messages[group.used]);
            group.line_of_lane[group.used++] = line;
            if (group.used == lanes) run_batch(blocks);
        } else {
            pending_[line] = md5_of(line_, length);
        }
        if (pending_count_ == max_pending) flush();
    }

    void run_batch(std::size_t blocks) {
        batch& group = batches_[blocks - 1];
        std::uint8_t digests[lanes * 16];
        md5_padded_x8(&group.messages[0][0], sizeof(group.messages[0]), blocks, digests);
        for (std::size_t lane = 0; lane < group.used; ++lane) {
            std::memcpy(pending_[group.line_of_lane[lane]].data(), digests + 16 * lane, 16);
        }
        group.used = 0;
    }

    void flush() {
        for (std::size_t blocks = 1; blocks <= batched_blocks; ++blocks) {
            if (batches_[blocks - 1].used != 0) run_batch(blocks);
        }
        for (std::size_t i = 0; i < pending_count_; ++i) add(pending_[i], i);
        pending_count_ = 0;
    }

    void add(const md5_digest& digest, [[maybe_unused]] std::size_t pending) {
        ring_[ring_index_] = digest;
        ring_index_ = ring_index_ == 4 ? 0 : ring_index_ + 1;
        if (ring_[0] == digest && ring_[1] == digest && ring_[2] == digest && ring_[3] == digest &&
            ring_[4] == digest) {
            return;
        }
        emit(digest);
        if constexpr (located) {
            const std::uint64_t hash =
                std::uint64_t{digest[0]} << 28 | std::uint64_t{digest[1]} << 20 |
                std::uint64_t{digest[2]} << 12 | std::uint64_t{digest[3]} << 4 | digest[4] >> 4;
            found_->push_back({hash, pending_line_[pending], pending_words_[pending]});
        }
    }

    void emit(const md5_digest& h) {
        if (count_ % 2 == 0) {
            const std::uint8_t bytes[5] = {h[0], h[1], h[2], h[3],
                                           static_cast<std::uint8_t>(h[4] & 0xF0)};
            fingerprint_.insert(fingerprint_.end(), bytes, bytes + 5);
        } else {
            fingerprint_.back() |= static_cast<std::uint8_t>(h[0] >> 4);
            std::uint8_t bytes[4];
            for (int i = 0; i < 4; ++i) {
                bytes[i] = static_cast<std::uint8_t>((h[i] << 4) | (h[i + 1] >> 4));
            }
            fingerprint_.insert(fingerprint_.end(), bytes, bytes + 4);
        }
        ++count_;
    }

    byte_vector& fingerprint_;
    std::uint8_t line_[line_capacity + 1];
    batch batches_[batched_blocks];
    md5_digest pending_[max_pending];  // digests of the lines not yet in the ring, in order
    std::size_t pending_count_ = 0;
    // The digests of the last five hashed lines, zero-filled at the start.
    std::array<md5_digest, 5> ring_{};
    static_assert(sizeof(std::array<md5_digest, 5>) == 80, "the repeat ring holds 5 digests");
    unsigned ring_index_ = 0;
    std::uint32_t count_ = 0;
    std::vector<located_hash>* found_;
    std::uint32_t source_line_ = 1;                           // 1-based, counted at line feeds
    std::uint32_t pending_line_[located ? max_pending : 1];   // the line of each pending digest
    std::uint16_t pending_words_[located ? max_pending : 1];  // and its word characters
};

}  // namespace

void hash_lines(const std::uint8_t* text, std::size_t size, byte_vector& fingerprint,
                std::uint32_t& count) {
    line_hasher<false> hasher(fingerprint);
    count = 0;
    hasher.run(text, size);
    count = hasher.count();
}

std::vector<located_hash> locate_snippet_hashes(const std::uint8_t* text, std::size_t size) {
    byte_vector fingerprint(16, 0);
    std::vector<located_hash> found;
    found.reserve(size / 32);
    line_hasher<true> hasher(fingerprint, &found);
    hasher.run(text, size);
    return found;
}

}  // namespace korvex::txistorra_encoder
