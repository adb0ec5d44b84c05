// A form body taken in as it arrives.
#include "server/body_intake.h"

#include "common/form_codec.h"

#include <algorithm>

namespace korvex::server {

bool body_intake::append(std::string_view bytes) {
    if (bytes.size() > max_body_ - body_.size()) return false;
    body_.append(bytes);
    look_for_token(false);
    return true;
}

void body_intake::finish() {
    look_for_token(true);
}

void body_intake::look_for_token(bool at_end) {
    while (!token_ && state_ == state::reading) {
        // Each byte is searched for "&" once: a body fed a byte at a time costs no more than
        // one fed whole.
        std::size_t end = body_.find('&', std::max(scanned_, searched_));
        if (end == std::string::npos) {
            searched_ = body_.size();
            if (!at_end || scanned_ >= body_.size()) break;
            end = body_.size();
        }
        const std::string_view field = std::string_view(body_).substr(scanned_, end - scanned_);
        scanned_ = end + 1;
        // As the form decoder reads it: a name without "=" is a field with an empty value.
        const std::size_t equals = std::min(field.find('='), field.size());
        if (percent_decode(field.substr(0, equals)) == "token") {
            token_ = percent_decode(field.substr(std::min(equals + 1, field.size())));
        }
    }
    if (!token_ && (at_end || body_.size() > token_window)) state_ = state::token_missing;
}

}  // namespace korvex::server
