// Outside text before it is used: UTF-8 checks, log escaping, and form bodies taken in as they
// arrive.
#include "server/request_hygiene.h"
#include "server/body_intake.h"

#include <gtest/gtest.h>

#include <cstring>

namespace korvex::test {
namespace {

// The overlong, surrogate and above-U+10FFFF cases have the shape of lead and continuation bytes,
// yet they must still fail: the shape of the bytes is not enough.
TEST(request_hygiene_test, only_well_formed_utf8_passes) {
    const struct {
        const char* label;
        std::string text;
        bool valid;
    } cases[] = {
        {"ascii", "abc 123", true},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {"lone continuation byte", "a\x80", false},
        {"latin-1 byte", "caf\xe9", false},
        {"cut sequence at the end", "\xe2\x82", false},
        {"overlong slash", "\xc0\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"byte 0xff", "\xff", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server::is_valid_utf8(c.text), c.valid) << c.label;
    }
}

// Controls, DEL and bytes outside valid UTF-8 become \x with two lowercase hex digits, while valid
// multibyte text stays as it is. A C1 control is escaped even when it is well-formed UTF-8, and a
// backslash becomes \x5c so that an escape in the input cannot pass for one made by log_safe.
TEST(request_hygiene_test, log_text_shows_control_and_broken_bytes_as_escapes) {
    const struct {
        const char* label;
        std::string text;
        std::string logged;
    } cases[] = {
        {"plain text stays", "whitelist caf\xc3\xa9", "whitelist caf\xc3\xa9"},
        {"a forged log line", "x\n2026-01-01 info forged", "x\\x0a2026-01-01 info forged"},
        {"terminal title sequence", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"carriage return and DEL", "a\rb\x7f", "a\\x0db\\x7f"},
        {"C1 control as UTF-8",
         "a\xc2\x9b"
         "2J",
         "a\\xc2\\x9b2J"},
        {"raw byte that is not UTF-8", "\xff\x9b", "\\xff\\x9b"},
        {"backslash, so escapes stay unambiguous", "a\\x0a", "a\\x5cx0a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server::log_safe(c.text), c.logged) << c.label;
    }
}

TEST(body_intake_test, the_token_is_picked_out_as_soon_as_its_field_is_complete) {
    // A short token field followed by a 200,000-byte field, so finding the token must not wait for
    // the whole body.
    const std::string body = "token=Tok3n%41bCd9&hashes=" + std::string(200000, 'h');
    // Pieces of one byte, of an uneven seven, and of 65536, which holds the whole token field yet
    // stays below the body size.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
        // The constructor argument is the largest body accepted; here it is exactly the body's
        // size.
        server::body_intake intake(body.size());
        std::size_t fed = 0;
        // Feeding stops as soon as the token is known, which is what the bound on fed checks.
        while (!intake.token() && fed < body.size()) {
            EXPECT_TRUE(intake.append(std::string_view(body).substr(fed, piece)));
            fed += piece;
        }
        ASSERT_TRUE(intake.token().has_value()) << piece;
        // The value is percent-decoded: %41 is 'A', which gives server_token.
        EXPECT_EQ(*intake.token(), "Tok3nAbCd9") << piece;
        // Known with the piece that brings the "&" after it: nothing of the rest was needed.
        EXPECT_LT(fed, std::strlen("token=Tok3n%41bCd9&") + piece) << piece;
    }
}

TEST(body_intake_test, bodies_without_a_token_or_above_the_limit_are_refused) {
    using state = server::body_intake::state;
    // If the first token_window bytes hold no token field, the intake gives up without seeing the
    // rest.
    const std::size_t window = server::body_intake::token_window;
    const struct {
        const char* label;
        std::string body;
        bool finish;
        state status;
        bool has_token;
    } cases[] = {
        {"token as the last field", "a=1&token=x", true, state::reading, true},
        {"no token in a complete body", "a=1&b=2", true, state::token_missing, false},
        {"first field past the window", "hashes=" + std::string(window, 'h'), false,
         state::token_missing, false},
        {"token name percent-encoded", "%74oken=y&a=1", false, state::reading, true},
        {"a field named tokens is not it", "tokens=y&a=1", true, state::token_missing, false},
    };
    // finish marks the end of the body. Without it, a missing token can be reported only when the
    // first field runs past the window; otherwise the state stays reading.
    for (const auto& c : cases) {
        server::body_intake intake(1 << 20);
        EXPECT_TRUE(intake.append(c.body)) << c.label;
        if (c.finish) intake.finish();
        EXPECT_EQ(intake.status(), c.status) << c.label;
        EXPECT_EQ(intake.token().has_value(), c.has_token) << c.label;
    }
    // With a limit of 100, 60 bytes fit; 41 more would make 101, so that append is refused and
    // adds nothing, and the body keeps its 60 bytes.
    server::body_intake small(100);
    EXPECT_TRUE(small.append(std::string(60, 'a')));
    EXPECT_FALSE(small.append(std::string(41, 'a')));
    EXPECT_EQ(small.body().size(), 60u);
}

}  // namespace
}  // namespace korvex::test
