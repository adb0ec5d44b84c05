// MD5 digests: the one-shot compression for short texts and the streaming library digest.
#include "fingerprint/md5.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace korvex {

namespace {

// Rotates left by c bits. c must lie in 1..31, since shifting a 32-bit value by 32 is undefined.
// Every step below passes a shift between 4 and 23.
inline std::uint32_t rotl(std::uint32_t x, int c) {
    return (x << c) | (x >> (32 - c));
}

// Reads four bytes as one 32-bit word through memcpy, which avoids an unaligned or type-punned
// access. The word takes the host's byte order, so bytes 01 02 03 04 read as 0x04030201.
inline std::uint32_t load_le(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);  // x86-64 and every other target we build for are little-endian
    return v;
}

// One step adds the round function of the other three words, the message word x[k] and the
// constant t into a, then rotates a by s and offsets it by b. The macro needs an array named x in
// scope. Each call names the four words in a shifted order, (a,b,c,d), (d,a,b,c), (c,d,a,b),
// (b,c,d,a), so no values are moved between variables.
#define KORVEX_MD5_STEP(f, a, b, c, d, k, s, t) \
    a += f(b, c, d) + x[k] + t;                 \
    a = rotl(a, s) + b

// Bitwise choice: each result bit is c's bit where b has a 1 and d's bit where b has a 0. It is
// written with one AND and two XORs instead of (b & c) | (~b & d).
inline std::uint32_t f1(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return d ^ (b & (c ^ d));
}
// The same choice with d as the selector: b's bit where d has a 1, c's bit where d has a 0.
inline std::uint32_t f2(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return c ^ (d & (b ^ c));
}
// Bitwise parity of the three words.
inline std::uint32_t f3(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return b ^ c ^ d;
}
// Where d has a 1 bit the result bit is b XOR c; where d has a 0 bit it is the inverse of c's bit.
inline std::uint32_t f4(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return c ^ (b | ~d);
}

// Folds one 64-byte block into the four-word state. It reads the block as 16 words and runs four
// rounds of 16 steps, each round with its own function, word order and shifts. It then adds the
// results onto the incoming state, so state must hold the initial words or the result of the
// previous block.
void compress(std::uint32_t state[4], const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = load_le(block + 4 * i);
    // The steps work on copies, so state keeps its incoming values until the final additions chain
    // this block onto the earlier ones.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // The first round takes the message words in order 0..15, with shifts cycling 7, 12, 17, 22.
    KORVEX_MD5_STEP(f1, a, b, c, d, 0, 7, 0xd76aa478);
    KORVEX_MD5_STEP(f1, d, a, b, c, 1, 12, 0xe8c7b756);
    KORVEX_MD5_STEP(f1, c, d, a, b, 2, 17, 0x242070db);
    KORVEX_MD5_STEP(f1, b, c, d, a, 3, 22, 0xc1bdceee);
    KORVEX_MD5_STEP(f1, a, b, c, d, 4, 7, 0xf57c0faf);
    KORVEX_MD5_STEP(f1, d, a, b, c, 5, 12, 0x4787c62a);
    KORVEX_MD5_STEP(f1, c, d, a, b, 6, 17, 0xa8304613);
    KORVEX_MD5_STEP(f1, b, c, d, a, 7, 22, 0xfd469501);
    KORVEX_MD5_STEP(f1, a, b, c, d, 8, 7, 0x698098d8);
    KORVEX_MD5_STEP(f1, d, a, b, c, 9, 12, 0x8b44f7af);
    KORVEX_MD5_STEP(f1, c, d, a, b, 10, 17, 0xffff5bb1);
    KORVEX_MD5_STEP(f1, b, c, d, a, 11, 22, 0x895cd7be);
    KORVEX_MD5_STEP(f1, a, b, c, d, 12, 7, 0x6b901122);
    KORVEX_MD5_STEP(f1, d, a, b, c, 13, 12, 0xfd987193);
    KORVEX_MD5_STEP(f1, c, d, a, b, 14, 17, 0xa679438e);
    KORVEX_MD5_STEP(f1, b, c, d, a, 15, 22, 0x49b40821);

    // The second round starts at word 1 and steps by 5 modulo 16 (1, 6, 11, 0, 5, ...), so each
    // word is still used exactly once in the round.
    KORVEX_MD5_STEP(f2, a, b, c, d, 1, 5, 0xf61e2562);
    KORVEX_MD5_STEP(f2, d, a, b, c, 6, 9, 0xc040b340);
    KORVEX_MD5_STEP(f2, c, d, a, b, 11, 14, 0x265e5a51);
    KORVEX_MD5_STEP(f2, b, c, d, a, 0, 20, 0xe9b6c7aa);
    KORVEX_MD5_STEP(f2, a, b, c, d, 5, 5, 0xd62f105d);
    KORVEX_MD5_STEP(f2, d, a, b, c, 10, 9, 0x02441453);
    KORVEX_MD5_STEP(f2, c, d, a, b, 15, 14, 0xd8a1e681);
    KORVEX_MD5_STEP(f2, b, c, d, a, 4, 20, 0xe7d3fbc8);
    KORVEX_MD5_STEP(f2, a, b, c, d, 9, 5, 0x21e1cde6);
    KORVEX_MD5_STEP(f2, d, a, b, c, 14, 9, 0xc33707d6);
    KORVEX_MD5_STEP(f2, c, d, a, b, 3, 14, 0xf4d50d87);
    KORVEX_MD5_STEP(f2, b, c, d, a, 8, 20, 0x455a14ed);
    KORVEX_MD5_STEP(f2, a, b, c, d, 13, 5, 0xa9e3e905);
    KORVEX_MD5_STEP(f2, d, a, b, c, 2, 9, 0xfcefa3f8);
    KORVEX_MD5_STEP(f2, c, d, a, b, 7, 14, 0x676f02d9);
    KORVEX_MD5_STEP(f2, b, c, d, a, 12, 20, 0x8d2a4c8a);

    // The third round starts at word 5 and steps by 3 modulo 16 (5, 8, 11, 14, 1, ...).
    KORVEX_MD5_STEP(f3, a, b, c, d, 5, 4, 0xfffa3942);
    KORVEX_MD5_STEP(f3, d, a, b, c, 8, 11, 0x8771f681);
    KORVEX_MD5_STEP(f3, c, d, a, b, 11, 16, 0x6d9d6122);
    KORVEX_MD5_STEP(f3, b, c, d, a, 14, 23, 0xfde5380c);
    KORVEX_MD5_STEP(f3, a, b, c, d, 1, 4, 0xa4beea44);
    KORVEX_MD5_STEP(f3, d, a, b, c, 4, 11, 0x4bdecfa9);
    KORVEX_MD5_STEP(f3, c, d, a, b, 7, 16, 0xf6bb4b60);
    KORVEX_MD5_STEP(f3, b, c, d, a, 10, 23, 0xbebfbc70);
    KORVEX_MD5_STEP(f3, a, b, c, d, 13, 4, 0x289b7ec6);
    KORVEX_MD5_STEP(f3, d, a, b, c, 0, 11, 0xeaa127fa);
    KORVEX_MD5_STEP(f3, c, d, a, b, 3, 16, 0xd4ef3085);
    KORVEX_MD5_STEP(f3, b, c, d, a, 6, 23, 0x04881d05);
    KORVEX_MD5_STEP(f3, a, b, c, d, 9, 4, 0xd9d4d039);
    KORVEX_MD5_STEP(f3, d, a, b, c, 12, 11, 0xe6db99e5);
    KORVEX_MD5_STEP(f3, c, d, a, b, 15, 16, 0x1fa27cf8);
    KORVEX_MD5_STEP(f3, b, c, d, a, 2, 23, 0xc4ac5665);

    // The fourth round starts at word 0 and steps by 7 modulo 16 (0, 7, 14, 5, 12, ...).
    KORVEX_MD5_STEP(f4, a, b, c, d, 0, 6, 0xf4292244);
    KORVEX_MD5_STEP(f4, d, a, b, c, 7, 10, 0x432aff97);
    KORVEX_MD5_STEP(f4, c, d, a, b, 14, 15, 0xab9423a7);
    KORVEX_MD5_STEP(f4, b, c, d, a, 5, 21, 0xfc93a039);
    KORVEX_MD5_STEP(f4, a, b, c, d, 12, 6, 0x655b59c3);
    KORVEX_MD5_STEP(f4, d, a, b, c, 3, 10, 0x8f0ccc92);
    KORVEX_MD5_STEP(f4, c, d, a, b, 10, 15, 0xffeff47d);
    KORVEX_MD5_STEP(f4, b, c, d, a, 1, 21, 0x85845dd1);
    KORVEX_MD5_STEP(f4, a, b, c, d, 8, 6, 0x6fa87e4f);
    KORVEX_MD5_STEP(f4, d, a, b, c, 15, 10, 0xfe2ce6e0);
    KORVEX_MD5_STEP(f4, c, d, a, b, 6, 15, 0xa3014314);
    KORVEX_MD5_STEP(f4, b, c, d, a, 13, 21, 0x4e0811a1);
    KORVEX_MD5_STEP(f4, a, b, c, d, 4, 6, 0xf7537e82);
    KORVEX_MD5_STEP(f4, d, a, b, c, 11, 10, 0xbd3af235);
    KORVEX_MD5_STEP(f4, c, d, a, b, 2, 15, 0x2ad7d2bb);
    KORVEX_MD5_STEP(f4, b, c, d, a, 9, 21, 0xeb86d391);

    // Each word is added modulo 2^32 to the value it started the block with.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef KORVEX_MD5_STEP

// The deleter lets the unique_ptr below release the fetched algorithm object with EVP_MD_free
// rather than delete.
struct md_deleter {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// Fetched once: an implicit fetch on every initialisation is a provider lookup each time.
const EVP_MD* md5_algorithm() {
    // A function-local static is initialised once, even when several threads arrive together, and
    // the deleter frees it at program exit. If the fetch fails, the pointer stays null for good
    // and every later call throws.
    static const std::unique_ptr<EVP_MD, md_deleter> md(EVP_MD_fetch(nullptr, "MD5", nullptr));
    // Throwing here means the digest context calls never receive a null algorithm.
    if (md == nullptr) throw std::runtime_error("MD5 is not available from the cipher library");
    return md.get();
}

}  // namespace

// Keeps no state between calls. All full 64-byte blocks are compressed straight from data. The
// remainder, the 0x80 marker and the 64-bit bit count then go through a zeroed local buffer of one
// or two blocks.
md5_digest md5_of(const std::uint8_t* data, std::size_t size) {
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // Clearing the low six bits rounds size down to a multiple of 64. For size 100, whole is 64
    // and the loop compresses one block.
    std::size_t whole = size & ~std::size_t{63};
    for (std::size_t offset = 0; offset < whole; offset += 64) compress(state, data + offset);

    // The tail, the 0x80 marker and the bit length fill one or two last blocks.
    std::uint8_t tail[128] = {};
    // rest is 0..63, so the copy and the marker at tail[rest] always fit in the 128-byte buffer.
    const std::size_t rest = size - whole;
    std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    // The count fills the last 8 bytes of a block, so marker and count share one block only while
    // rest is below 56. With rest 36 the count goes to bytes 56..63. With rest 60 it moves to
    // bytes 120..127 and a second block is needed.
    const std::size_t tail_size = rest < 56 ? 64 : 128;
    // The length is counted in bits modulo 2^64; 100 bytes give 800.
    const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
    // Writes the count least significant byte first, whatever the host byte order.
    for (int i = 0; i < 8; ++i)
        tail[tail_size - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    compress(state, tail);
    // The second block is compressed only when the padding spilled into it. Compressing an extra
    // zero block would change the digest.
    if (tail_size == 128) compress(state, tail + 64);

    md5_digest digest;
    // Each state word is copied in host byte order, which is least significant byte first on a
    // little-endian host.
    for (int i = 0; i < 4; ++i) std::memcpy(digest.data() + 4 * i, &state[i], 4);
    return digest;
}

namespace {

// Eight 32-bit lanes; the compiler maps them to whatever vector registers the target has.
typedef std::uint32_t lanes8 __attribute__((vector_size(32)));

}  // namespace

// The vector form applies the same arithmetic to all eight lanes at once. The rotation is spelled
// out with shifts because rotl takes a single word, and since s stays within 4..23 neither shift
// reaches 32.
#define KORVEX_MD5_STEP8(f, a, b, c, d, k, s, t) \
    a += f(b, c, d) + x[k] + t;                  \
    a = ((a << s) | (a >> (32 - s))) + b

// As macros, the round functions expand to whole-vector operations on lanes8 values. They match f1
// to f4 bit for bit.
#define KORVEX_F1(b, c, d) (d ^ (b & (c ^ d)))
#define KORVEX_F2(b, c, d) (c ^ (d & (b ^ c)))
#define KORVEX_F3(b, c, d) (b ^ c ^ d)
#define KORVEX_F4(b, c, d) (c ^ (b | ~d))

// The clone resolver runs while the program is loaded, before ThreadSanitizer's runtime is up;
// instrumented, it crashes every program at start. Such builds take the portable version alone.
#if defined(__SANITIZE_THREAD__)
#define KORVEX_MD5_CLONES
#else
// Outside ThreadSanitizer builds, the compiler emits an AVX2 body and a default body of the next
// function and picks one at load time from the CPU's features.
#define KORVEX_MD5_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// Runs the compression of compress on eight messages in parallel, one per vector lane. Each block
// gathers word k of every lane into x[k], so lane i only ever sees message i. All eight must be
// padded to exactly `blocks` blocks, and messages must span at least 7 * stride + 64 * blocks
// readable bytes. With blocks 0, every digest is the initial words.
KORVEX_MD5_CLONES void md5_padded_x8(const std::uint8_t* messages, std::size_t stride,
                                     std::size_t blocks, std::uint8_t* digests) {
    // Every lane starts from the same four initial words as md5_of.
    lanes8 a = {0x67452301, 0x67452301, 0x67452301, 0x67452301,
                0x67452301, 0x67452301, 0x67452301, 0x67452301};
    lanes8 b = {0xefcdab89, 0xefcdab89, 0xefcdab89, 0xefcdab89,
                0xefcdab89, 0xefcdab89, 0xefcdab89, 0xefcdab89};
    lanes8 c = {0x98badcfe, 0x98badcfe, 0x98badcfe, 0x98badcfe,
                0x98badcfe, 0x98badcfe, 0x98badcfe, 0x98badcfe};
    lanes8 d = {0x10325476, 0x10325476, 0x10325476, 0x10325476,
                0x10325476, 0x10325476, 0x10325476, 0x10325476};
    for (std::size_t block = 0; block < blocks; ++block) {
        lanes8 x[16];
        // The gather is scalar work lane by lane, but it lets the 64 steps below run on whole
        // vectors. Byte order follows load_le.
        for (int k = 0; k < 16; ++k) {
            for (int lane = 0; lane < 8; ++lane) {
                x[k][lane] = load_le(messages + stride * lane + 64 * block + 4 * k);
            }
        }
        // a to d change with every step of the block, so these copies keep the values for the
        // final additions.
        const lanes8 a0 = a, b0 = b, c0 = c, d0 = d;

        KORVEX_MD5_STEP8(KORVEX_F1, a, b, c, d, 0, 7, 0xd76aa478);
        KORVEX_MD5_STEP8(KORVEX_F1, d, a, b, c, 1, 12, 0xe8c7b756);
        KORVEX_MD5_STEP8(KORVEX_F1, c, d, a, b, 2, 17, 0x242070db);
        KORVEX_MD5_STEP8(KORVEX_F1, b, c, d, a, 3, 22, 0xc1bdceee);
        KORVEX_MD5_STEP8(KORVEX_F1, a, b, c, d, 4, 7, 0xf57c0faf);
        KORVEX_MD5_STEP8(KORVEX_F1, d, a, b, c, 5, 12, 0x4787c62a);
        KORVEX_MD5_STEP8(KORVEX_F1, c, d, a, b, 6, 17, 0xa8304613);
        KORVEX_MD5_STEP8(KORVEX_F1, b, c, d, a, 7, 22, 0xfd469501);
        KORVEX_MD5_STEP8(KORVEX_F1, a, b, c, d, 8, 7, 0x698098d8);
        KORVEX_MD5_STEP8(KORVEX_F1, d, a, b, c, 9, 12, 0x8b44f7af);
        KORVEX_MD5_STEP8(KORVEX_F1, c, d, a, b, 10, 17, 0xffff5bb1);
        KORVEX_MD5_STEP8(KORVEX_F1, b, c, d, a, 11, 22, 0x895cd7be);
        KORVEX_MD5_STEP8(KORVEX_F1, a, b, c, d, 12, 7, 0x6b901122);
        KORVEX_MD5_STEP8(KORVEX_F1, d, a, b, c, 13, 12, 0xfd987193);
        KORVEX_MD5_STEP8(KORVEX_F1, c, d, a, b, 14, 17, 0xa679438e);
        KORVEX_MD5_STEP8(KORVEX_F1, b, c, d, a, 15, 22, 0x49b40821);

        KORVEX_MD5_STEP8(KORVEX_F2, a, b, c, d, 1, 5, 0xf61e2562);
        KORVEX_MD5_STEP8(KORVEX_F2, d, a, b, c, 6, 9, 0xc040b340);
        KORVEX_MD5_STEP8(KORVEX_F2, c, d, a, b, 11, 14, 0x265e5a51);
        KORVEX_MD5_STEP8(KORVEX_F2, b, c, d, a, 0, 20, 0xe9b6c7aa);
        KORVEX_MD5_STEP8(KORVEX_F2, a, b, c, d, 5, 5, 0xd62f105d);
        KORVEX_MD5_STEP8(KORVEX_F2, d, a, b, c, 10, 9, 0x02441453);
        KORVEX_MD5_STEP8(KORVEX_F2, c, d, a, b, 15, 14, 0xd8a1e681);
        KORVEX_MD5_STEP8(KORVEX_F2, b, c, d, a, 4, 20, 0xe7d3fbc8);
        KORVEX_MD5_STEP8(KORVEX_F2, a, b, c, d, 9, 5, 0x21e1cde6);
        KORVEX_MD5_STEP8(KORVEX_F2, d, a, b, c, 14, 9, 0xc33707d6);
        KORVEX_MD5_STEP8(KORVEX_F2, c, d, a, b, 3, 14, 0xf4d50d87);
        KORVEX_MD5_STEP8(KORVEX_F2, b, c, d, a, 8, 20, 0x455a14ed);
        KORVEX_MD5_STEP8(KORVEX_F2, a, b, c, d, 13, 5, 0xa9e3e905);
        KORVEX_MD5_STEP8(KORVEX_F2, d, a, b, c, 2, 9, 0xfcefa3f8);
        KORVEX_MD5_STEP8(KORVEX_F2, c, d, a, b, 7, 14, 0x676f02d9);
        KORVEX_MD5_STEP8(KORVEX_F2, b, c, d, a, 12, 20, 0x8d2a4c8a);

        KORVEX_MD5_STEP8(KORVEX_F3, a, b, c, d, 5, 4, 0xfffa3942);
        KORVEX_MD5_STEP8(KORVEX_F3, d, a, b, c, 8, 11, 0x8771f681);
        KORVEX_MD5_STEP8(KORVEX_F3, c, d, a, b, 11, 16, 0x6d9d6122);
        KORVEX_MD5_STEP8(KORVEX_F3, b, c, d, a, 14, 23, 0xfde5380c);
        KORVEX_MD5_STEP8(KORVEX_F3, a, b, c, d, 1, 4, 0xa4beea44);
        KORVEX_MD5_STEP8(KORVEX_F3, d, a, b, c, 4, 11, 0x4bdecfa9);
        KORVEX_MD5_STEP8(KORVEX_F3, c, d, a, b, 7, 16, 0xf6bb4b60);
        KORVEX_MD5_STEP8(KORVEX_F3, b, c, d, a, 10, 23, 0xbebfbc70);
        KORVEX_MD5_STEP8(KORVEX_F3, a, b, c, d, 13, 4, 0x289b7ec6);
        KORVEX_MD5_STEP8(KORVEX_F3, d, a, b, c, 0, 11, 0xeaa127fa);
        KORVEX_MD5_STEP8(KORVEX_F3, c, d, a, b, 3, 16, 0xd4ef3085);
        KORVEX_MD5_STEP8(KORVEX_F3, b, c, d, a, 6, 23, 0x04881d05);
        KORVEX_MD5_STEP8(KORVEX_F3, a, b, c, d, 9, 4, 0xd9d4d039);
        KORVEX_MD5_STEP8(KORVEX_F3, d, a, b, c, 12, 11, 0xe6db99e5);
        KORVEX_MD5_STEP8(KORVEX_F3, c, d, a, b, 15, 16, 0x1fa27cf8);
        KORVEX_MD5_STEP8(KORVEX_F3, b, c, d, a, 2, 23, 0xc4ac5665);

        KORVEX_MD5_STEP8(KORVEX_F4, a, b, c, d, 0, 6, 0xf4292244);
        KORVEX_MD5_STEP8(KORVEX_F4, d, a, b, c, 7, 10, 0x432aff97);
        KORVEX_MD5_STEP8(KORVEX_F4, c, d, a, b, 14, 15, 0xab9423a7);
        KORVEX_MD5_STEP8(KORVEX_F4, b, c, d, a, 5, 21, 0xfc93a039);
        KORVEX_MD5_STEP8(KORVEX_F4, a, b, c, d, 12, 6, 0x655b59c3);
        KORVEX_MD5_STEP8(KORVEX_F4, d, a, b, c, 3, 10, 0x8f0ccc92);
        KORVEX_MD5_STEP8(KORVEX_F4, c, d, a, b, 10, 15, 0xffeff47d);
        KORVEX_MD5_STEP8(KORVEX_F4, b, c, d, a, 1, 21, 0x85845dd1);
        KORVEX_MD5_STEP8(KORVEX_F4, a, b, c, d, 8, 6, 0x6fa87e4f);
        KORVEX_MD5_STEP8(KORVEX_F4, d, a, b, c, 15, 10, 0xfe2ce6e0);
        KORVEX_MD5_STEP8(KORVEX_F4, c, d, a, b, 6, 15, 0xa3014314);
        KORVEX_MD5_STEP8(KORVEX_F4, b, c, d, a, 13, 21, 0x4e0811a1);
        KORVEX_MD5_STEP8(KORVEX_F4, a, b, c, d, 4, 6, 0xf7537e82);
        KORVEX_MD5_STEP8(KORVEX_F4, d, a, b, c, 11, 10, 0xbd3af235);
        KORVEX_MD5_STEP8(KORVEX_F4, c, d, a, b, 2, 15, 0x2ad7d2bb);
        KORVEX_MD5_STEP8(KORVEX_F4, b, c, d, a, 9, 21, 0xeb86d391);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    // Lane i's four words go to digests + 16 * i, in the same word layout md5_of writes.
    for (int lane = 0; lane < 8; ++lane) {
        const std::uint32_t words[4] = {a[lane], b[lane], c[lane], d[lane]};
        std::memcpy(digests + 16 * lane, words, 16);
    }
}

#undef KORVEX_MD5_STEP8
#undef KORVEX_F1
#undef KORVEX_F2
#undef KORVEX_F3
#undef KORVEX_F4

// Counts size plus one marker byte plus 8 count bytes, rounded up to whole blocks: 55 bytes fill
// exactly 1 block, and 56 bytes need 2.
std::size_t md5_padded_blocks(std::size_t size) {
    return (size + 8) / 64 + 1;
}

// out must hold 64 * md5_padded_blocks(size) bytes and must not overlap data.
void md5_pad(const std::uint8_t* data, std::size_t size, std::uint8_t* out) {
    const std::size_t padded = 64 * md5_padded_blocks(size);
    std::memcpy(out, data, size);
    out[size] = 0x80;
    // Zeros everything between the marker and the 8-byte count, so out need not be cleared
    // beforehand. For size 55 this count is 0.
    std::memset(out + size + 1, 0, padded - 8 - size - 1);
    const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
    // The bit count is copied in host byte order, which is least significant byte first on a
    // little-endian target.
    std::memcpy(out + padded - 8, &bits, 8);
}

// Allocates the library context and prepares it for MD5. A throwing constructor never reaches the
// destructor, so a failed initialisation frees the context here.
md5_stream::md5_stream() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr) throw std::bad_alloc();
    if (EVP_DigestInit_ex(context_, md5_algorithm(), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        throw std::runtime_error("MD5 digest could not be initialised");
    }
}

// Copying is deleted, so each context has one owner and is freed once.
md5_stream::~md5_stream() {
    EVP_MD_CTX_free(context_);
}

// Appends bytes to the running digest. Empty input skips the library call.
void md5_stream::update(const std::uint8_t* data, std::size_t size) {
    if (size != 0 && EVP_DigestUpdate(context_, data, size) != 1) {
        throw std::runtime_error("MD5 digest update failed");
    }
}

// Finalises into a zeroed array and checks that the library wrote all 16 bytes. It then
// re-initialises the context so the next update begins a new message. Any failed step throws
// instead of returning a partial digest.
md5_digest md5_stream::finish() {
    md5_digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != 16 ||
        EVP_DigestInit_ex(context_, md5_algorithm(), nullptr) != 1) {
        throw std::runtime_error("MD5 digest could not be completed");
    }
    return digest;
}

}  // namespace korvex
