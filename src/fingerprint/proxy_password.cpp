// Protection of proxy passwords for the configuration file.
#include "fingerprint/proxy_password.h"

#include "common/text_utils.h"
#include "fingerprint/crypto.h"

#include <fmt/core.h>

namespace korvex {

// Prefixes one header byte holding twice the padding length and zero-pads the password to whole
// 16-byte blocks. Only the blocks are encrypted, and the whole is returned as hex. A 20-byte
// password gets 12 padding bytes, header 24, and 33 bytes in total.
std::string encrypt_proxy_password(const std::string& password) {
    const crypto::key_material keys(crypto::key_type::proxy_password_key);
    const std::size_t remainder = password.size() % 16;
    const std::size_t pad = remainder == 0 ? 0 : 16 - remainder;

    byte_vector bytes;
    bytes.reserve(1 + password.size() + pad);
    // The header stays outside the cipher, so the decoder can read the padding length before
    // decrypting.
    bytes.push_back(static_cast<std::uint8_t>(2 * pad));
    bytes.insert(bytes.end(), password.begin(), password.end());
    bytes.resize(1 + password.size() + pad, 0);

    crypto::block_cipher cipher(keys, crypto::block_cipher::direction::encrypt);
    cipher.apply(bytes.data() + 1, bytes.size() - 1);
    return text_utils::to_hex(bytes, true);
}

void print_secure_pass_line(const std::string& password) {
    fmt::print("cli_proxy_secure_pass={}\n", encrypt_proxy_password(password));
}

// Reverses that layout. pad is the header byte halved, the rest must be whole blocks, and pad
// bytes are cut from the decrypted end. A pad larger than the blocks is refused, so the end
// iterator never falls before the start.
std::string decrypt_proxy_password(const std::string& text) {
    const crypto::key_material keys(crypto::key_type::proxy_password_key);
    byte_vector bytes = text_utils::from_hex(text.size() % 2 == 0 ? text : text + "0");
    if (bytes.empty()) throw crypto::crypto_failed_exception("secure proxy password is empty");
    const std::size_t pad = bytes[0] / 2;
    const std::size_t blocks = bytes.size() - 1;
    if (blocks % 16 != 0) throw internal_error_exception(1001);
    if (pad > blocks) {
        throw crypto::crypto_failed_exception(
            "secure proxy password announces more padding than it holds");
    }
    crypto::block_cipher cipher(keys, crypto::block_cipher::direction::decrypt);
    cipher.apply(bytes.data() + 1, blocks);
    return std::string(bytes.begin() + 1, bytes.end() - static_cast<std::ptrdiff_t>(pad));
}

}  // namespace korvex
