// Cipher support shared by payload protection and proxy passwords: keys, key material, contexts.
// The keys are built once per process under a one-time initialisation and only read afterwards;
// cipher contexts belong to the thread that made them.
#pragma once

#include "common/base_exception.h"

#include <array>
#include <cstddef>
#include <cstdint>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace korvex::crypto {

using block_key = std::array<std::uint8_t, 16>;

enum class key_type : int { fingerprint_key = 0, proxy_password_key = 1 };

class crypto_failed_exception : public base_exception {
  public:
    explicit crypto_failed_exception(const std::string& reason)
        : base_exception("crypto failed: " + reason) {}
};

// The process-wide 16-byte key of that type; std::runtime_error "invalid key type" otherwise.
const block_key& get_key(key_type type);
// The fixed initialisation vector of both protections.
const block_key& initialisation_vector();

// One-time set-up of the cipher library for threads.
void init_threading();

// A thread's reference to one key and the initialisation vector.
struct key_material {
    explicit key_material(key_type type);
    const block_key& key;
    const block_key& iv;
};

// Owns one cipher context and frees it, also when a step with it fails.
class crypto_context_holder {
  public:
    crypto_context_holder();  // crypto_failed_exception "could not create context"
    virtual ~crypto_context_holder();
    crypto_context_holder(const crypto_context_holder&) = delete;
    crypto_context_holder& operator=(const crypto_context_holder&) = delete;

    EVP_CIPHER_CTX* get() const { return context_; }

  private:
    EVP_CIPHER_CTX* context_;
};

// Encrypts or decrypts independent 16-byte blocks: every block is handled as if it were the
// only block of an AES-128-CBC message under the key and the initialisation vector. One
// context is set up once and reused for all blocks (AES-128 of the block XOR the vector), which
// gives the same bytes as a fresh CBC context per block at a fraction of the cost.
class block_cipher {
  public:
    enum class direction { encrypt, decrypt };

    block_cipher(const key_material& keys, direction mode);

    // Transforms `size` bytes in place; `size` must be a multiple of 16 (internal error 1001).
    void apply(std::uint8_t* data, std::size_t size);

  private:
    crypto_context_holder context_;
    const block_key& iv_;
    direction mode_;
};

}  // namespace korvex::crypto
