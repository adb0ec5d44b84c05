// Fuzzes the payload text and the payload decoder: the 64-symbol text decodes to bytes that
// encode back to the same text, any bytes survive encode then decode, the protection of a
// fingerprint is undone exactly, and no text makes the decoder fail other than by its exception.
#include "fingerprint/fingerprint_settings.h"
#include "fingerprint/payload_decoder.h"
#include "fingerprint/payload_text.h"
#include "fingerprint/source_file.h"
#include "fuzz/fuzz_check.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvex;
    using fuzz::check;
    namespace enc = txistorra_encoder;
    static const crypto::key_material keys(crypto::key_type::fingerprint_key);
    const std::string text = fuzz::as_text(data, size);

    // Text to bytes and back: the text form of a byte string is unique.
    try {
        const byte_vector bytes = enc::decode_payload_text(text);
        check(enc::encode_payload_text(bytes) == text, "decoded text does not encode back", text);
    } catch (const enc::invalid_payload_exception&) {
    }

    // Bytes to text and back.
    const byte_vector raw(data, data + size);
    const std::string encoded = enc::encode_payload_text(raw);
    check(enc::decode_payload_text(encoded) == raw, "encoded bytes do not decode back", encoded);

    // Any text through the whole decoder: a fingerprint that obeys the length rule, or the
    // decoder's own exception.
    try {
        const enc::fingerprint print = enc::decode_payload(text, keys);
        const std::size_t n = enc::snippet_count(print);
        check(print.bytes.size() == 16 + (9 * n + 1) / 2, "decoded fingerprint length");
        check(print.odd == (n % 2 == 1), "decoded odd-count flag");
    } catch (const enc::invalid_payload_exception&) {
    }

    // A fingerprint of the input as a file, protected with the rotation the first byte picks,
    // comes back exactly.
    if (size < 2) return 0;
    fingerprint_settings settings{};
    settings.full_file_only = (data[1] & 1) != 0;
    source_file first;
    first.bytes = raw;
    source_file second;
    second.bytes = raw;
    enc::fingerprint expected;
    byte_vector payload;
    try {
        expected = enc::build_fingerprint(first, settings, false);
        payload = enc::protect_fingerprint(second, keys, data[0] % 255, settings, false);
    } catch (const enc::too_few_lines_exception&) {
        return 0;
    }
    const enc::fingerprint back = enc::decode_payload(enc::encode_payload_text(payload), keys);
    check(back.bytes == expected.bytes && back.odd == expected.odd,
          "protected fingerprint does not decode back");
    return 0;
}
