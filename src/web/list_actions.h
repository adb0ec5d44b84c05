// One-shot requests on data kept by the server: whitelists, score list, CPE lookup.
#pragma once

#include "common/output_settings.h"
#include "web/connection_settings.h"

#include <string>

namespace korvex {

// Only references to result_writer appear here, so a forward declaration suffices; callers include
// its full header.
class result_writer;

// Each asks the first host entry and prints its JSON answer through `out`.
void run_action_cpe(const connection_settings& settings, const output_settings& output,
                    result_writer& out, const std::string& cpe_list);
// Whitelist-ls sends the name under wl with wlon=1; add and remove send it under w and the rule
// under wa or wr, each value form-escaped.
void run_action_whitelist_ls(const connection_settings& settings, const output_settings& output,
                             result_writer& out, std::string whitelist);
void run_action_whitelist_add(const connection_settings& settings, const output_settings& output,
                              result_writer& out, const std::string& whitelist,
                              const std::string& rule);
void run_action_whitelist_rm(const connection_settings& settings, const output_settings& output,
                             result_writer& out, const std::string& whitelist,
                             const std::string& rule);
// Score-list-ls sends only its flag, while set and clear send the escaped value; every action
// throws, printing nothing, when the answer fails check_json_response.
void run_action_score_list_ls(const connection_settings& settings, const output_settings& output,
                              result_writer& out);
void run_action_score_list_set(const connection_settings& settings, const output_settings& output,
                               result_writer& out, std::string value);
void run_action_score_list_clear(const connection_settings& settings, const output_settings& output,
                                 result_writer& out, std::string value);

}  // namespace korvex
