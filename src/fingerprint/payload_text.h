// The payload text: protected payload bytes in the 64-symbol alphabet behind a tail marker.
#pragma once

#include "common/base_exception.h"
#include "common/bytes.h"

#include <string>
#include <string_view>

namespace korvex::txistorra_encoder {

// A payload text (or the payload inside it) that no encoder could have written.
class invalid_payload_exception : public base_exception {
  public:
    explicit invalid_payload_exception(const std::string& reason)
        : base_exception("invalid payload: " + reason) {}
};

// The tail marker ("0", "1" or "2") followed by 4 symbols per 3 bytes.
std::string encode_payload_text(const byte_vector& payload);

// The bytes of a payload text; invalid_payload_exception for a bad marker, a symbol outside the
// alphabet, a length that does not fit the marker, or unused bits that are not zero.
byte_vector decode_payload_text(std::string_view text);

}  // namespace korvex::txistorra_encoder
