// Keys, and the reused block cipher against a fresh AES-128-CBC context per block.
#include "fingerprint/crypto.h"

#include "common/bytes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <stdexcept>

namespace korvex::crypto {
namespace {

// The plain recipe: a fresh CBC context for one block, no padding, one update, no final call.
byte_vector one_block_cbc(const byte_vector& block, const block_key& key, bool encrypt) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // Padding is off, so one 16-byte block in gives exactly 16 bytes out from the update alone,
    // and no final call is needed.
    byte_vector out(16);
    int produced = 0;
    // Every call starts a fresh context with the same initialisation vector, so each block is
    // enciphered on its own with no chaining to the previous block.
    EXPECT_EQ(1, EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(),
                                   initialisation_vector().data(), encrypt ? 1 : 0));
    EVP_CIPHER_CTX_set_padding(context, 0);
    EXPECT_EQ(1, EVP_CipherUpdate(context, out.data(), &produced, block.data(), 16));
    EXPECT_EQ(16, produced);
    EVP_CIPHER_CTX_free(context);
    return out;
}

TEST(crypto, unknown_key_type_is_refused) {
    EXPECT_THROW(
        {
            try {
                // A key_type cast from the integer 2, which get_key is expected to refuse.
                get_key(static_cast<key_type>(2));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ("invalid key type", e.what());
                // Rethrowing after the message check lets EXPECT_THROW also confirm the exception
                // type.
                throw;
            }
        },
        std::runtime_error);
}

TEST(crypto, block_cipher_equals_a_fresh_cbc_context_per_block) {
    // A fixed seed makes the random blocks the same on every run.
    std::mt19937 generator(7);
    for (const auto type : {key_type::fingerprint_key, key_type::proxy_password_key}) {
        const key_material keys(type);
        byte_vector data(16 * 5);
        for (auto& byte : data) byte = static_cast<std::uint8_t>(generator());
        byte_vector expected;
        for (std::size_t i = 0; i < data.size(); i += 16) {
            const byte_vector block(data.begin() + i, data.begin() + i + 16);
            const byte_vector encrypted = one_block_cbc(block, keys.key, true);
            expected.insert(expected.end(), encrypted.begin(), encrypted.end());
            // Each single-block result must also decrypt back to its block.
            EXPECT_EQ(block, one_block_cbc(encrypted, keys.key, false));
        }
        byte_vector work = data;
        // apply transforms the buffer in place, all five blocks in one call.
        block_cipher(keys, block_cipher::direction::encrypt).apply(work.data(), work.size());
        EXPECT_EQ(expected, work);
        block_cipher(keys, block_cipher::direction::decrypt).apply(work.data(), work.size());
        EXPECT_EQ(data, work);
    }
}

TEST(crypto, partial_block_is_an_internal_error) {
    // 17 bytes is one byte past a whole block.
    byte_vector data(17);
    block_cipher cipher(key_material(key_type::fingerprint_key), block_cipher::direction::encrypt);
    try {
        cipher.apply(data.data(), data.size());
        FAIL() << "no exception";
    } catch (const internal_error_exception& e) {
        EXPECT_STREQ("internal error: 1001", e.what());
    }
}

}  // namespace
}  // namespace korvex::crypto
