// SHA-1 through the cipher library's one-shot digest.
#include "fingerprint/sha1.h"

#include "common/text_utils.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace korvex {

std::string sha1_hex(const std::uint8_t* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Any failure throws instead of returning a partial digest; `length` reports how many bytes of
    // the buffer SHA-1 filled.
    if (EVP_Digest(data, size, digest, &length, EVP_sha1(), nullptr) != 1) {
        throw std::runtime_error("SHA-1 digest failed");
    }
    return text_utils::to_hex(digest, length);
}

}  // namespace korvex
