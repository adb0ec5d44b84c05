// Cipher support shared by payload protection and proxy passwords: keys, key material, contexts.
// The keys are built once per process under a one-time initialisation and only read afterwards.
#pragma once

#include "common/base_exception.h"

#include <array>
#include <cstdint>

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

}  // namespace korvex::crypto
