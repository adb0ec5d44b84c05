// The scan and mirror requests, and the --mirror action.
#include "web/requests.h"

#include "common/form_codec.h"
#include "common/log.h"
#include "common/result_writer.h"
#include "common/text_utils.h"
#include "web/web.h"

#include <fmt/core.h>

namespace korvex {

namespace {

// Every value is escaped so that outside text (a whitelist name, a match id taken from an
// answer) can never add or replace a field; plain tokens and payload texts travel unchanged.
std::string scan_body(const web& connection, const scan_query& query, const std::string& hashes) {
    std::string body = fmt::format("token={}&maxmatches={}&sensitivity={}&mode=normal&hashes={}",
                                   escape_form_value(connection.token), query.match_limit,
                                   query.sensitivity, escape_form_value(hashes));
    if (query.whitelist) body += "&w=" + escape_form_value(*query.whitelist);
    if (query.security) body += "&security=1";
    if (query.fields) body += "&fields=" + escape_form_value(*query.fields);
    if (query.blind) body += "&blind=1";
    if (query.chaos_monkey) body += "&chaos-monkey=" + escape_form_value(*query.chaos_monkey);
    return body;
}

}  // namespace

std::string request_scan(web& connection, const scan_query& query, const std::string& hashes) {
    LOG_INFO("request, url: {}, token: {}, txistorra size: {}",
             text_utils::mask_url_credentials(connection.base_url),
             text_utils::mask_token(connection.token), hashes.size());
    const std::string body = scan_body(connection, query, hashes);
    std::string answer = connection.post(connection.base_url, body);
    check_json_response(answer);
    return answer;
}

std::string request_mirror(web& connection, const std::string& id, const std::string& marker) {
    LOG_INFO("request mirror, url : {}, token: {}, mirror_id size: {}",
             text_utils::mask_url_credentials(connection.base_url),
             text_utils::mask_token(connection.token), id.size());
    const std::string body =
        fmt::format("token={}&m={}&marker={}", escape_form_value(connection.token),
                    escape_form_value(id), escape_form_value(marker));
    std::string answer = connection.post(connection.base_url, body);
    if (answer.empty()) throw web::web_response_empty();
    return answer;
}

void run_action_mirror(const connection_settings& settings, const std::string& marker,
                       result_writer& out, const std::string& id) {
    const std::unique_ptr<web> connection = make_web(settings);
    std::string answer = request_mirror(*connection, id, marker);
    // The source text of an indexed file: its control bytes are shown, not acted on.
    answer += '\n';
    out.write_text(answer);
}

}  // namespace korvex
