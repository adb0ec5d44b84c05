// Form bodies as the client posts them and the servers read them: fields separated by "&", names
// and values by "=", values percent-encoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvex {

// RFC 3986 percent-encoding of one form value: every byte outside the unreserved set becomes
// "%XY" with upper-case digits, so "&", "=", "+" and blanks never split or change a field.
std::string escape_form_value(std::string_view text);

// "%XY" sequences become the byte they name; anything else, "+" included, stays as it is (the
// client escapes blanks as "%20", and the fields it leaves unescaped may hold a literal "+").
std::string percent_decode(std::string_view text);

// The comma-separated items of a form value, empty items included ("a,,b" gives three).
std::vector<std::string> split_commas(const std::string& text);

class form_body {
  public:
    explicit form_body(std::string_view body);

    // The first field of that name, decoded.
    std::optional<std::string> get(std::string_view name) const;
    bool has(std::string_view name) const { return get(name).has_value(); }

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace korvex
