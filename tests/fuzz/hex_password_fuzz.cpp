// Fuzzes hexadecimal decoding and proxy password protection: hexadecimal text decodes to the
// bytes it spells or fails on a non-digit, every password survives encrypt then decrypt in
// either digit case, and a secure text of any content decrypts or fails with an exception.
#include "common/base_exception.h"
#include "common/text_utils.h"
#include "fingerprint/crypto.h"
#include "fingerprint/proxy_password.h"
#include "fuzz/fuzz_check.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

bool all_hex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvex;
    using fuzz::check;
    const std::string text = fuzz::as_text(data, size);
    const std::string even = text.substr(0, size - size % 2);

    try {
        const byte_vector bytes = text_utils::from_hex(even);
        check(all_hex(even), "non-digit accepted", even);
        check(text_utils::to_hex(bytes) == lower(even), "hex does not read back", even);
    } catch (const text_utils::invalid_hex_char_exception&) {
        check(!all_hex(even), "digit refused", even);
    }

    // Encrypting the input as a password.
    const std::string secure = encrypt_proxy_password(text);
    const std::size_t blocks = (size + 15) / 16;
    check(secure.size() == 2 + 32 * blocks, "secure text length", secure);
    check(std::all_of(secure.begin(), secure.end(),
                      [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }),
          "secure text is not upper-case hexadecimal", secure);
    check(decrypt_proxy_password(secure) == text, "password does not decrypt back");
    check(decrypt_proxy_password(lower(secure)) == text, "lower-case text decrypts otherwise");

    // The input as a secure text of an admissible length.
    if (size % 32 == 2) {
        try {
            const std::string password = decrypt_proxy_password(text);
            check(all_hex(text), "non-digit decrypted", text);
            check(password.size() <= size / 2 - 1, "password longer than its blocks");
            check(decrypt_proxy_password(encrypt_proxy_password(password)) == password,
                  "decrypted password does not round-trip");
        } catch (const text_utils::invalid_hex_char_exception&) {
            check(!all_hex(text), "digit refused in a secure text", text);
        } catch (const crypto::crypto_failed_exception&) {
            // A header that announces more padding than there are bytes.
            check(text_utils::from_hex(text.substr(0, 2))[0] / 2u > size / 2 - 1,
                  "secure text refused without excess padding", text);
        }
    }
    return 0;
}
