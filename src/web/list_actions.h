// One-shot requests on data kept by the server: whitelists, score list, CPE lookup.
#pragma once

#include <string>

namespace korvex {

class options_cli;
class result_writer;

void run_action_cpe(const options_cli& settings, result_writer& out, const std::string& cpe_list);
void run_action_whitelist_ls(const options_cli& settings, result_writer& out,
                             std::string whitelist);
void run_action_whitelist_add(const options_cli& settings, result_writer& out,
                              const std::string& whitelist, const std::string& rule);
void run_action_whitelist_rm(const options_cli& settings, result_writer& out,
                             const std::string& whitelist, const std::string& rule);
void run_action_score_list_ls(const options_cli& settings, result_writer& out);
void run_action_score_list_set(const options_cli& settings, result_writer& out, std::string value);
void run_action_score_list_clear(const options_cli& settings, result_writer& out,
                                 std::string value);

}  // namespace korvex
