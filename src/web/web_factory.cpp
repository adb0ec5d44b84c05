// Connection factories and the answer checks.
#include "web/web.h"

#include "common/not_available.h"

namespace korvex {

std::unique_ptr<web> make_web(const options_cli&) { throw not_available_exception("the server connection"); }
std::unique_ptr<web> make_web_for_thread(const options_cli&, std::size_t) {
    throw not_available_exception("the server connection");
}
const std::string& check_json_response(const std::string& text) { return text; }
std::string escape_form_value(std::string_view text) { return std::string(text); }

}  // namespace korvex
