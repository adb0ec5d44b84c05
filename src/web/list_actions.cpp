// One-shot requests on data kept by the server: whitelists, score list, CPE lookup.
#include "web/list_actions.h"

#include "common/not_available.h"

namespace korvex {

void run_action_cpe(const options_cli&, const std::string&) { throw not_available_exception("--cpe"); }
void run_action_whitelist_ls(const options_cli&, std::string) { throw not_available_exception("--whitelist-ls"); }
void run_action_whitelist_add(const options_cli&, const std::string&, const std::string&) {
    throw not_available_exception("--whitelist-add");
}
void run_action_whitelist_rm(const options_cli&, const std::string&, const std::string&) {
    throw not_available_exception("--whitelist-rm");
}
void run_action_score_list_ls(const options_cli&) { throw not_available_exception("--score-list-ls"); }
void run_action_score_list_set(const options_cli&, std::string) { throw not_available_exception("--score-list-set"); }
void run_action_score_list_clear(const options_cli&, std::string) {
    throw not_available_exception("--score-list-clear");
}

}  // namespace korvex
