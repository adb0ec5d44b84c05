// The payload text: protected payload bytes in the 64-symbol alphabet behind a tail marker.
#include "fingerprint/payload_text.h"

#include "protocol_config.h"

#include <array>

namespace korvex::txistorra_encoder {

namespace {

// sizeof of a string literal counts its terminating NUL, so 65 means 64 symbols.
static_assert(sizeof(protocol::payload_alphabet) == 65, "the payload alphabet has 64 symbols");

// Builds at compile time the reverse table from a byte value to its symbol index 0..63, with -1
// for every byte outside the alphabet.
constexpr std::array<std::int8_t, 256> make_symbol_values() {
    std::array<std::int8_t, 256> values{};
    for (auto& value : values) value = -1;
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(protocol::payload_alphabet[i])] =
            static_cast<std::int8_t>(i);
    }
    return values;
}

constexpr std::array<std::int8_t, 256> symbol_values = make_symbol_values();

}  // namespace

// Packs each 3 bytes into 4 six-bit symbols, high bits first, and zero-fills a short last group.
// The marker records that group: '0' means none, '1' means one leftover byte, and '2' means two.
// Five bytes give '2' plus 8 symbols; four bytes give '1' plus 6 symbols.
std::string encode_payload_text(const byte_vector& payload) {
    const std::size_t size = payload.size();
    const std::size_t tail = size % 3 == 0 ? 0 : 3 - size % 3;
    // Makes room for the marker and 4 symbols per started group of 3 bytes.
    std::string text(1 + 4 * ((size + 2) / 3), '0');
    text[0] = tail == 0 ? '0' : tail == 2 ? '1' : '2';
    char* out = &text[1];
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t group = static_cast<std::uint32_t>(payload[i]) << 16 |
                                    (i + 1 < size ? payload[i + 1] : 0u) << 8 |
                                    (i + 2 < size ? payload[i + 2] : 0u);
        *out++ = protocol::payload_alphabet[group >> 18];
        *out++ = protocol::payload_alphabet[(group >> 12) & 0x3F];
        *out++ = protocol::payload_alphabet[(group >> 6) & 0x3F];
        *out++ = protocol::payload_alphabet[group & 0x3F];
    }
    // A single leftover byte needs only 12 bits, so the last two symbols, which hold only padding,
    // are dropped.
    if (tail == 2) text.resize(text.size() - 2);
    return text;
}

byte_vector decode_payload_text(std::string_view text) {
    if (text.empty()) throw invalid_payload_exception("empty text");
    const char marker = text[0];
    if (marker != '0' && marker != '1' && marker != '2') {
        throw invalid_payload_exception("unknown tail marker");
    }
    std::string_view symbols = text.substr(1);
    // Marker '1' needs 4n + 2 symbols, and marker '2' needs at least one full group to carry its
    // zero byte. Marker '0' accepts empty text.
    const bool fits = marker == '1'
                          ? symbols.size() % 4 == 2
                          : symbols.size() % 4 == 0 && (marker == '0' || !symbols.empty());
    if (!fits) throw invalid_payload_exception("length does not fit the tail marker");

    byte_vector bytes;
    bytes.reserve(symbols.size() / 4 * 3 + 1);
    std::uint32_t group = 0;
    std::size_t in_group = 0;
    for (const char symbol : symbols) {
        const int value = symbol_values[static_cast<unsigned char>(symbol)];
        if (value < 0) throw invalid_payload_exception("symbol outside the alphabet");
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (++in_group == 4) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            in_group = 0;
        }
    }
    // The bits that filled up the last group must be zero, as the encoder leaves them.
    if (marker == '1') {
        // Under marker '1', the 2 leftover symbols give 12 bits: the top 8 are the byte and the
        // low 4 must be zero.
        if ((group & 0x0F) != 0) throw invalid_payload_exception("unused bits are not zero");
        bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (marker == '2') {
        // Under marker '2', the last group decodes to three bytes. The third is the encoder's zero
        // fill, so it is checked and removed.
        if (bytes.back() != 0) throw invalid_payload_exception("unused bits are not zero");
        bytes.pop_back();
    }
    return bytes;
}

}  // namespace korvex::txistorra_encoder
