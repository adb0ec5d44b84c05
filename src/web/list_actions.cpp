// One-shot requests on data kept by the server: whitelists, score list, CPE lookup.
#include "web/list_actions.h"

#include "common/form_codec.h"
#include "common/log.h"
#include "common/result_writer.h"
#include "common/text_utils.h"
#include "common/visible_text.h"
#include "web/web.h"

#include <fmt/core.h>

namespace korvex {

namespace {

// Bundles an open connection with log-safe copies of its base URL and token; the connection itself
// keeps the real token, which goes into request bodies.
struct logged_connection {
    std::unique_ptr<web> connection;
    std::string url;    // base URL as it may be logged
    std::string token;  // token as it may be logged
};

// Opens a connection to the first host entry and masks the URL credentials and token once, so each
// action's log line can print c.url and c.token without the secrets.
logged_connection connect(const connection_settings& settings) {
    std::unique_ptr<web> connection = make_web(settings);
    std::string url = text_utils::mask_url_credentials(connection->base_url);
    std::string token = text_utils::mask_token(connection->token);
    return {std::move(connection), std::move(url), std::move(token)};
}

// The fields after the token are already escaped by the caller.
void post_and_print(const output_settings& output, result_writer& out, web& connection,
                    const std::string& fields) {
    // The escaped token always leads and the caller's fields follow one ampersand, so fields must
    // not start with one; for score-list-ls the body is token=<escaped token>&score-list-ls=1.
    const std::string body =
        fmt::format("token={}&{}", escape_form_value(connection.token), fields);
    const std::string answer = connection.post(connection.base_url, body);
    // Throws web_response_empty or web_response_invalid before anything is logged or printed, so
    // out only receives an answer that passed this check.
    check_json_response(answer);
    // The log gets the copy made by visible_text::escaped_json_copy, while out gets the answer
    // itself, formatted as output.pretty asks.
    LOG_INFO("response: {}", visible_text::escaped_json_copy(answer));
    out.write_json(answer, output.pretty);
}

}  // namespace

void run_action_cpe(const connection_settings& settings, const output_settings& output,
                    result_writer& out, const std::string& cpe_list) {
    const logged_connection c = connect(settings);
    // The CPE list is logged as given; only the URL and token are masked.
    LOG_INFO("request_cpe, url : {}, token: {}, cpe: {}", c.url, c.token, cpe_list);
    post_and_print(output, out, *c.connection, "cpe=" + escape_form_value(cpe_list));
}

void run_action_whitelist_ls(const connection_settings& settings, const output_settings& output,
                             result_writer& out, std::string whitelist) {
    const logged_connection c = connect(settings);
    LOG_INFO("request whitelist-ls, url : {}, token: {}, whitelist_id: {}", c.url, c.token,
             whitelist);
    // Listing names the whitelist under wl with the fixed flag wlon=1, unlike add and remove,
    // which use w.
    post_and_print(output, out, *c.connection, "wl=" + escape_form_value(whitelist) + "&wlon=1");
}

void run_action_whitelist_add(const connection_settings& settings, const output_settings& output,
                              result_writer& out, const std::string& whitelist,
                              const std::string& rule) {
    const logged_connection c = connect(settings);
    LOG_INFO("request whitelist-add, url : {}, token: {}, whitelist_id: {}", c.url, c.token,
             whitelist);
    // Escaping keeps the whitelist name and the rule one value each, even when they hold & or =;
    // remove below differs only in wr in place of wa.
    post_and_print(output, out, *c.connection,
                   "w=" + escape_form_value(whitelist) + "&wa=" + escape_form_value(rule));
}

void run_action_whitelist_rm(const connection_settings& settings, const output_settings& output,
                             result_writer& out, const std::string& whitelist,
                             const std::string& rule) {
    const logged_connection c = connect(settings);
    LOG_INFO("request whitelist-rm, url : {}, token: {}, whitelist_id: {}", c.url, c.token,
             whitelist);
    post_and_print(output, out, *c.connection,
                   "w=" + escape_form_value(whitelist) + "&wr=" + escape_form_value(rule));
}

void run_action_score_list_ls(const connection_settings& settings, const output_settings& output,
                              result_writer& out) {
    const logged_connection c = connect(settings);
    LOG_INFO("request score-list-ls, url : {}, token: {}", c.url, c.token);
    // No value travels here: the flag alone selects the listing.
    post_and_print(output, out, *c.connection, "score-list-ls=1");
}

void run_action_score_list_set(const connection_settings& settings, const output_settings& output,
                               result_writer& out, std::string value) {
    const logged_connection c = connect(settings);
    LOG_INFO("request score-list-set, url : {}, token: {}, value: {}", c.url, c.token, value);
    // Set and clear differ only in the field name that carries the escaped value.
    post_and_print(output, out, *c.connection, "score-list-set=" + escape_form_value(value));
}

void run_action_score_list_clear(const connection_settings& settings, const output_settings& output,
                                 result_writer& out, std::string value) {
    const logged_connection c = connect(settings);
    LOG_INFO("request score-list-clear, url : {}, token: {}, value: {}", c.url, c.token, value);
    post_and_print(output, out, *c.connection, "score-list-clear=" + escape_form_value(value));
}

}  // namespace korvex
