// A form body taken in as it arrives: bounded in size, and the token field picked out as soon as
// it is complete, so a request from an unknown account is refused before its body is buffered.
// One connection owns each intake.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::server {

class body_intake {
  public:
    // The token must be complete within this many bytes of the body: the client sends it first,
    // and an unauthenticated sender may not make us buffer more than this.
    static constexpr std::size_t token_window = 8 * 1024;

    enum class state {
        reading,       // more bytes welcome
        token_missing  // the window passed, or the body ended, without a token field
    };

    explicit body_intake(std::size_t max_body) : max_body_(max_body) {}

    // Takes the next bytes; false, keeping nothing of them, when the body would pass max_body.
    bool append(std::string_view bytes);
    // Room for a body of the declared length, once its sender is known.
    void reserve(std::size_t length) { body_.reserve(std::min(length, max_body_)); }
    // The body is complete: a last field without "&" may still hold the token.
    void finish();

    state status() const { return state_; }
    // The decoded token, once its field is complete.
    const std::optional<std::string>& token() const { return token_; }
    const std::string& body() const { return body_; }
    std::string take_body() { return std::move(body_); }

  private:
    void look_for_token(bool at_end);

    const std::size_t max_body_;
    std::string body_;
    std::size_t scanned_ = 0;   // fields before this offset have been looked at
    std::size_t searched_ = 0;  // no "&" after scanned_ and before this offset
    std::optional<std::string> token_;
    state state_ = state::reading;
};

}  // namespace korvex::server
