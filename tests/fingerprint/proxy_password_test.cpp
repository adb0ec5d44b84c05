// Proxy password protection: text layout, round trips and refused texts.
#include "fingerprint/proxy_password.h"

#include "common/text_utils.h"
#include "fingerprint/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace korvex {
namespace {

// The header is two hex digits giving twice the padding byte count, followed by 32 digits per
// 16-byte block. For example, one byte pads 15 (0x1E), 15 bytes pad 1 (0x02), 16 bytes pad none,
// and the empty password is the header "00" alone.
TEST(proxy_password, layout_and_round_trip_by_length) {
    struct row {
        const char* label;
        std::string password;
        const char* header;
        std::size_t digits;
    };
    const row rows[] = {
        {"empty", "", "00", 2},
        {"one byte", "x", "1E", 34},
        {"15 bytes", std::string(15, 'p'), "02", 34},
        {"16 bytes", "0123456789abcdef", "00", 34},
        {"17 bytes", "0123456789abcdefg", "1E", 66},
        {"zero and high bytes", std::string("a\0b\xff", 4), "18", 34},
    };
    for (const auto& r : rows) {
        const std::string text = encrypt_proxy_password(r.password);
        EXPECT_EQ(r.digits, text.size()) << r.label;
        EXPECT_EQ(r.header, text.substr(0, 2)) << r.label;
        // Every text is 2 mod 32 characters long: the header plus whole blocks.
        EXPECT_EQ(text.size() % 32, 2u) << r.label;
        EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char c) { return std::islower(c); }))
            << r.label;
        EXPECT_EQ(r.password, decrypt_proxy_password(text)) << r.label;
        // Encryption writes uppercase hex, but decryption must also accept lowercase.
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(r.password, decrypt_proxy_password(lower)) << r.label;
    }
}

TEST(proxy_password, action_prints_the_configuration_line) {
    testing::internal::CaptureStdout();
    print_secure_pass_line("secret");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string prefix = "cli_proxy_secure_pass=";
    ASSERT_EQ(prefix, out.substr(0, prefix.size()));
    ASSERT_EQ('\n', out.back());
    // A 6-byte password fits one block, so the value is exactly 34 characters followed by a
    // newline.
    EXPECT_EQ("secret", decrypt_proxy_password(out.substr(prefix.size(), 34)));
    EXPECT_EQ(prefix.size() + 34 + 1, out.size());
}

TEST(proxy_password, refused_texts) {
    const std::string block(32, 'A');
    // A header that announces more padding than the decrypted bytes hold.
    for (const std::string& text : {std::string("02"), "22" + block}) {
        try {
            decrypt_proxy_password(text);
            FAIL() << text;
        } catch (const crypto::crypto_failed_exception& e) {
            EXPECT_STREQ(
                "crypto failed: secure proxy password announces more padding than it holds",
                e.what())
                << text;
        }
    }
    // A bad hex character is refused both in the header and in the last digits of a block, before
    // any padding check can apply.
    EXPECT_THROW(decrypt_proxy_password("0G" + block), text_utils::invalid_hex_char_exception);
    EXPECT_THROW(decrypt_proxy_password("00" + block.substr(0, 30) + "z1"),
                 text_utils::invalid_hex_char_exception);
    // The largest header that fits one block keeps the password's first byte.
    EXPECT_EQ(1u, decrypt_proxy_password("1E" + block).size());
}

}  // namespace
}  // namespace korvex
