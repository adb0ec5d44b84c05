// The snippet hashes of a text: normalised lines, 36-bit MD5 prefixes, repeats cut at four.
#include "common/base_exception.h"
#include "common/log.h"
#include "fingerprint/md5.h"
#include "fingerprint/txistorra_encoder.h"

#include <array>
#include <cstring>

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
    for (const int b : {0x0A, 0x0B, 0x0C, 0x0D, 0x3B, 0x7B, 0x7D}) table.kind[b] = end_of_line;
    return table;
}

constexpr byte_table table = make_table();

// Lines count over their first 9999 bytes only; the buffer keeps one more so that a trailing
// space can be trimmed from a line of exactly 10000 bytes.
constexpr std::size_t max_line = 9999;
constexpr std::size_t line_capacity = max_line + 1;

class line_hasher {
  public:
    explicit line_hasher(byte_vector& fingerprint) : fingerprint_(fingerprint) {}

    void run(const std::uint8_t* text, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t byte = text[i];
            switch (table.kind[byte]) {
                case append:
                    push(table.value[byte]);
                    break;
                case blank:
                    if (length_ != 0 && !last_is_space_) {
                        push(' ');
                        last_is_space_ = true;
                    }
                    break;
                case end_of_line:
                    end_line();
                    break;
                case zero:
                    if (i > 3) {
                        LOG_INFO("binary file detected");
                        throw binary_file_exception();
                    }
                    push(0);
                    break;
            }
        }
        if (size != 0 && table.kind[text[size - 1]] != end_of_line) end_line();
    }

    std::uint32_t count() const { return count_; }

  private:
    void push(std::uint8_t byte) {
        if (length_ < line_capacity) line_[length_] = byte;
        ++length_;
        last_is_space_ = false;
    }

    void end_line() {
        // The buffer never holds two spaces in a row, so trimming removes at most one byte.
        std::size_t length = length_ - (last_is_space_ ? 1 : 0);
        if (length > max_line) length = max_line;
        length_ = 0;
        last_is_space_ = false;
        if (length <= 2) return;

        const md5_digest digest = md5_of(line_, length);
        ring_[ring_index_] = digest;
        ring_index_ = ring_index_ == 4 ? 0 : ring_index_ + 1;
        if (ring_[0] == digest && ring_[1] == digest && ring_[2] == digest && ring_[3] == digest &&
            ring_[4] == digest) {
            return;
        }
        emit(digest);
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
    std::uint8_t line_[line_capacity];
    std::size_t length_ = 0;
    bool last_is_space_ = false;
    // The digests of the last five hashed lines, zero-filled at the start.
    std::array<md5_digest, 5> ring_{};
    static_assert(sizeof(std::array<md5_digest, 5>) == 80, "the repeat ring holds 5 digests");
    unsigned ring_index_ = 0;
    std::uint32_t count_ = 0;
};

}  // namespace

void hash_lines(const std::uint8_t* text, std::size_t size, byte_vector& fingerprint,
                std::uint32_t& count) {
    line_hasher hasher(fingerprint);
    count = 0;
    hasher.run(text, size);
    count = hasher.count();
}

}  // namespace korvex::txistorra_encoder
