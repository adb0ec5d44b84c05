// Form bodies as the client posts them: fields separated by "&", names and values by "=",
// values percent-encoded where the client escapes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvex::server {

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

}  // namespace korvex::server
