// The scan and mirror requests, and the --mirror action.
#include "web/requests.h"

#include "app/options_cli.h"
#include "common/form_codec.h"
#include "common/log.h"
#include "common/text_utils.h"
#include "common/visible_text.h"
#include "web/web.h"

#include <fmt/core.h>

#include <cstdio>

namespace korvex {

namespace {

// Every value is escaped so that outside text (a whitelist name, a match id taken from an
// answer) can never add or replace a field; plain tokens and payload texts travel unchanged.
std::string scan_body(const web& connection, const std::string& hashes) {
    const options_cli& settings = connection.settings;
    std::string body = fmt::format("token={}&maxmatches={}&sensitivity={}&mode=normal&hashes={}",
                                   escape_form_value(connection.token), settings.match_limit,
                                   settings.sensitivity, escape_form_value(hashes));
    if (settings.cmd_whitelist) body += "&w=" + escape_form_value(*settings.cmd_whitelist);
    if (settings.cmd_security.value_or(false)) body += "&security=1";
    if (settings.cmd_fields) body += "&fields=" + escape_form_value(*settings.cmd_fields);
    if (settings.cmd_blind.value_or(false)) body += "&blind=1";
    if (settings.cmd_chaos_monkey) {
        body += "&chaos-monkey=" + escape_form_value(*settings.cmd_chaos_monkey);
    }
    return body;
}

}  // namespace

std::string request_scan(web& connection, const std::string& hashes) {
    LOG_INFO("request, url: {}, token: {}, txistorra size: {}",
             text_utils::mask_url_credentials(connection.base_url),
             text_utils::mask_token(connection.token), hashes.size());
    const std::string body = scan_body(connection, hashes);
    std::string answer = connection.post(connection.base_url, body);
    check_json_response(answer);
    return answer;
}

std::string request_mirror(web& connection, const std::string& id) {
    LOG_INFO("request mirror, url : {}, token: {}, mirror_id size: {}",
             text_utils::mask_url_credentials(connection.base_url),
             text_utils::mask_token(connection.token), id.size());
    const std::string body =
        fmt::format("token={}&m={}&marker={}", escape_form_value(connection.token),
                    escape_form_value(id), escape_form_value(connection.settings.marker));
    std::string answer = connection.post(connection.base_url, body);
    if (answer.empty()) throw web::web_response_empty();
    return answer;
}

void run_action_mirror(const options_cli& settings, const std::string& id) {
    const std::unique_ptr<web> connection = make_web(settings);
    const std::string answer = request_mirror(*connection, id);
    // The source text of an indexed file: its control bytes are shown, not acted on.
    visible_text::put_visible(answer, visible_text::form::plain, [](std::string_view piece) {
        std::fwrite(piece.data(), 1, piece.size(), stdout);
    });
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

}  // namespace korvex
