// Cipher support: masked keys, the initialisation vector, cipher contexts and block transforms.
// Keys and the fetched cipher are made under one-time initialisations and shared read-only.
#include "fingerprint/crypto.h"

#include "protocol_config.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace korvex::crypto {

namespace {

block_key unmask(const std::uint8_t (&masked)[16]) {
    block_key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(masked[i] ^ protocol::key_mask);
    }
    return key;
}

struct cipher_deleter {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};

// Fetching the cipher by name costs a provider lookup; done once, the result is read-only.
const EVP_CIPHER* aes_128_ecb() {
    static const std::unique_ptr<EVP_CIPHER, cipher_deleter> cipher(
        EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr));
    return cipher.get();
}

}  // namespace

const block_key& get_key(key_type type) {
    switch (type) {
        case key_type::fingerprint_key: {
            static const block_key key = unmask(protocol::masked_fingerprint_key);
            return key;
        }
        case key_type::proxy_password_key: {
            static const block_key key = unmask(protocol::masked_proxy_password_key);
            return key;
        }
    }
    throw std::runtime_error("invalid key type");
}

const block_key& initialisation_vector() {
    static const block_key iv = [] {
        block_key value{};
        for (std::size_t i = 0; i < value.size(); ++i) value[i] = protocol::cipher_iv[i];
        return value;
    }();
    return iv;
}

void init_threading() {
    // OpenSSL 3 locks its own shared state and needs no locking or thread-id callbacks, so there
    // is nothing to install; the one-time initialisation only loads the library's defaults early.
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_crypto(0, nullptr); });
}

key_material::key_material(key_type type) : key(get_key(type)), iv(initialisation_vector()) {
    init_threading();
}

crypto_context_holder::crypto_context_holder() : context_(EVP_CIPHER_CTX_new()) {
    if (context_ == nullptr) throw crypto_failed_exception("could not create context");
}

crypto_context_holder::~crypto_context_holder() {
    EVP_CIPHER_CTX_free(context_);
}

block_cipher::block_cipher(const key_material& keys, direction mode) : iv_(keys.iv), mode_(mode) {
    const bool encrypting = mode == direction::encrypt;
    const EVP_CIPHER* cipher = aes_128_ecb();
    if (cipher == nullptr || EVP_CipherInit_ex(context_.get(), cipher, nullptr, keys.key.data(),
                                               nullptr, encrypting ? 1 : 0) != 1) {
        throw crypto_failed_exception(encrypting ? "could not initialize encryption"
                                                 : "could not initialize decryption");
    }
    if (EVP_CIPHER_CTX_get_block_size(context_.get()) != 16) throw internal_error_exception(1002);
    if (EVP_CIPHER_CTX_set_padding(context_.get(), 0) != 1) {
        throw crypto_failed_exception(encrypting ? "could not set padding for encryption"
                                                 : "could not set padding for decryption");
    }
}

void block_cipher::apply(std::uint8_t* data, std::size_t size) {
    if (size % 16 != 0) throw internal_error_exception(1001);
    if (size == 0) return;
    const bool encrypting = mode_ == direction::encrypt;
    const auto xor_iv = [&] {
        for (std::size_t i = 0; i < size; ++i) data[i] ^= iv_[i % 16];
    };
    if (encrypting) xor_iv();
    // ECB treats the blocks independently, so one update call covers many of them; the chunks
    // keep each call's length within an int.
    constexpr std::size_t chunk = std::size_t{1} << 20;
    for (std::size_t offset = 0; offset < size; offset += chunk) {
        const int length = static_cast<int>(std::min(chunk, size - offset));
        int produced = 0;
        if (EVP_CipherUpdate(context_.get(), data + offset, &produced, data + offset, length) !=
            1) {
            throw crypto_failed_exception(encrypting ? "could not encrypt" : "could not decrypt");
        }
        if (produced != length) {
            throw crypto_failed_exception(encrypting ? "invalid encryption result"
                                                     : "invalid decryption result");
        }
    }
    if (!encrypting) xor_iv();
}

}  // namespace korvex::crypto
