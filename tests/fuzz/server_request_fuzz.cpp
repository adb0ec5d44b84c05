// Fuzzes how the server reads a request: the HTTP parser with the front's limits, fed in pieces
// of the size the first byte picks, the body taken in by the intake and decoded as a form. The
// intake never holds more than its limit, finds the same token as the whole-body decoder, and
// log text made of any bytes is one line of UTF-8 without control characters.
#include "common/form_codec.h"
#include "fuzz/fuzz_check.h"
#include "server/body_intake.h"
#include "server/request_hygiene.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include <string>

namespace {

namespace http = boost::beast::http;
constexpr std::size_t max_body = 1 << 16;

void check_log_text(const std::string& text) {
    using korvex::fuzz::check;
    const std::string safe = korvex::server::log_safe(text);
    check(korvex::server::is_valid_utf8(safe), "log text is not UTF-8", safe);
    for (const char c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        check(byte >= 0x20 && byte != 0x7f, "log text holds a control byte", safe);
    }
    check(safe.find("\xc2\x80") == std::string::npos && safe.find("\xc2\x9b") == std::string::npos,
          "log text holds a C1 control", safe);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvex;
    using fuzz::check;
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string input = fuzz::as_text(data + 1, size - 1);
    check_log_text(input);

    http::request_parser<http::buffer_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(max_body);
    server::body_intake intake(max_body);
    char chunk[4096];
    std::string pending;
    boost::beast::error_code error;
    for (std::size_t fed = 0; fed < input.size() && !parser.is_done();) {
        pending += input.substr(fed, piece);
        fed += piece;
        while (!pending.empty() && !parser.is_done()) {
            parser.get().body().data = chunk;
            parser.get().body().size = sizeof chunk;
            const std::size_t used =
                parser.put(boost::asio::buffer(pending.data(), pending.size()), error);
            pending.erase(0, used);
            const std::size_t bytes = sizeof chunk - parser.get().body().size;
            if (parser.is_header_done()) {
                check(intake.append(std::string_view(chunk, bytes)), "body above the limit");
            }
            if (error == http::error::need_buffer) continue;
            if (error == http::error::need_more) break;
            if (error) return 0;
            if (used == 0 && bytes == 0) break;
        }
    }
    check(intake.body().size() <= max_body, "intake above its limit");
    if (!parser.is_done()) return 0;

    intake.finish();
    const form_body form(intake.body());
    if (intake.status() == server::body_intake::state::reading) {
        check(intake.token() == form.get("token"), "intake and decoder disagree on the token",
              intake.body());
    } else {
        check(!intake.token(), "a token beside a missing token");
    }
    for (const char* name : {"token", "hashes", "w", "marker"}) {
        if (const auto value = form.get(name)) check_log_text(*value);
    }
    return 0;
}
