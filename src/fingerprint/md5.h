// MD5 digests: a self-contained one-shot digest for short texts such as normalised lines, and a
// streaming digest over the cipher library for whole files. Objects belong to one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace korvex {

using md5_digest = std::array<std::uint8_t, 16>;

// The MD5 digest of `size` bytes. No allocation and no library call: a line costs one or two
// compression rounds and nothing else.
md5_digest md5_of(const std::uint8_t* data, std::size_t size);

// The digests of 8 independent messages that are already padded to the same number of 64-byte
// blocks (see md5_pad); message i starts at `messages + i * stride`, and `digests` receives
// 8 x 16 bytes. The 8 lanes run side by side in vector registers, several times the throughput
// of one message at a time.
void md5_padded_x8(const std::uint8_t* messages, std::size_t stride, std::size_t blocks,
                   std::uint8_t* digests);

// The number of 64-byte blocks of a padded message of `size` bytes.
std::size_t md5_padded_blocks(std::size_t size);
// Writes the padded form of a message (64 * md5_padded_blocks(size) bytes) to `out`.
void md5_pad(const std::uint8_t* data, std::size_t size, std::uint8_t* out);

// Streaming MD5 through one reused digest context.
class md5_stream {
  public:
    md5_stream();
    ~md5_stream();
    md5_stream(const md5_stream&) = delete;
    md5_stream& operator=(const md5_stream&) = delete;

    void update(const std::uint8_t* data, std::size_t size);
    // The digest of everything given since construction or the last finish; starts anew.
    md5_digest finish();

  private:
    EVP_MD_CTX* context_;
};

}  // namespace korvex
