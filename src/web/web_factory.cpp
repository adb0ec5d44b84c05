// Connection factories and the JSON check shared by every request.
#include "web/web.h"

#include "web/web_curl.h"

namespace korvex {

namespace {

// The actions check host and token before they connect; an empty list here still gets a plain
// failure instead of a division by zero.
std::unique_ptr<web> connect_to(const connection_settings& settings, std::size_t index) {
    if (settings.hosts.empty()) throw web::web_operation_failed("no server host configured");
    const std::string& host = settings.hosts[index % settings.hosts.size()];
    return std::make_unique<web_curl>(host + "/", settings.token.value_or(""), settings);
}

}  // namespace

std::unique_ptr<web> make_web(const connection_settings& settings) {
    return connect_to(settings, 0);
}

std::unique_ptr<web> make_web_for_thread(const connection_settings& settings, std::size_t index) {
    return connect_to(settings, index);
}

const std::string& check_json_response(const std::string& text) {
    if (text.empty()) throw web::web_response_empty();
    // Clearing bit 0x20 folds "{" (0x7B) onto "[" (0x5B), so one comparison accepts both.
    if ((static_cast<unsigned char>(text.front()) & ~0x20u) != 0x5Bu) {
        throw web::web_response_invalid(text);
    }
    return text;
}

}  // namespace korvex
