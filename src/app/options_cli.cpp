// Action selection and the settings that are resolved when read.
#include "app/options_cli.h"

namespace korvex {

namespace {

bool given(const std::optional<bool>& flag) { return flag.value_or(false); }

}  // namespace

cli_action options_cli::action() const {
    if (given(cmd_help)) return cli_action::HELP;
    if (given(cmd_version)) return cli_action::VERSION;
    if (given(cmd_credits)) return cli_action::CREDITS;
    if (cmd_password) return cli_action::PASSWORD;
    if (given(cmd_test_nomatch)) return cli_action::TEST_NOMATCH;
    if (given(cmd_test_route)) return cli_action::TEST_ROUTE;
    if (given(cmd_test_cal)) return cli_action::TEST_CAL;
    if (given(cmd_test_benchmark)) return cli_action::TEST_BENCHMARK;
    if (cmd_mirror) return cli_action::MIRROR;
    if (cmd_cpe) return cli_action::CPE;
    if (cmd_whitelist_ls) return cli_action::WHITELIST_LS;
    if (cmd_whitelist_add) return cli_action::WHITELIST_ADD;
    if (cmd_whitelist_rm) return cli_action::WHITELIST_RM;
    if (given(cmd_score_list_ls)) return cli_action::SCORE_LIST_LS;
    if (cmd_score_list_set) return cli_action::SCORE_LIST_SET;
    if (cmd_score_list_clear) return cli_action::SCORE_LIST_CLEAR;
    if (given(cmd_stdin)) return cli_action::READ_STDIN;
    if (positional_count > 0) return cli_action::SCAN;
    return cli_action::NONE;
}

namespace {

// The command-line flag when given, else the file's boolean key, else the default.
bool resolve_bool(const std::optional<bool>& flag, const INIReader* config, const char* key,
                  bool fallback) {
    if (flag) return *flag;
    if (config != nullptr && config->ParseError() == 0) return config->GetBoolean("CLI", key, fallback);
    return fallback;
}

}  // namespace

bool options_cli::follow_symlinks() const {
    return resolve_bool(cmd_follow_symlinks, config.get(), "cli_follow_symlinks", false);
}

std::int64_t options_cli::max_file_length() const {
    if (cmd_max_file) return *cmd_max_file;
    if (config != nullptr && config->ParseError() == 0) {
        return static_cast<std::int32_t>(
            config->GetInteger("CLI", "cli_max_file_length", default_max_file_length));
    }
    return default_max_file_length;
}

bool options_cli::skip_binaries() const {
    return resolve_bool(cmd_skip_binaries, config.get(), "cli_skip_binaries", false);
}

bool options_cli::full_file_only() const {
    return resolve_bool(cmd_full_file_only, config.get(), "cli_ffm_only", false);
}

bool options_cli::pretty_json() const {
    return resolve_bool(cmd_pretty, config.get(), "cli_pretty_json", false);
}

bool options_cli::hide_nomatch() const {
    return resolve_bool(cmd_hide_nomatch, config.get(), "cli_hide_nomatch", false);
}

std::int32_t options_cli::retry_count() const { return cmd_retry.value_or(default_retry); }

const char* action_name(cli_action action) {
    switch (action) {
        case cli_action::NONE: return "NONE";
        case cli_action::SCAN: return "SCAN";
        case cli_action::HELP: return "HELP";
        case cli_action::VERSION: return "VERSION";
        case cli_action::CREDITS: return "CREDITS";
        case cli_action::MIRROR: return "MIRROR";
        case cli_action::CPE: return "CPE";
        case cli_action::WHITELIST_LS: return "WHITELIST_LS";
        case cli_action::WHITELIST_ADD: return "WHITELIST_ADD";
        case cli_action::WHITELIST_RM: return "WHITELIST_RM";
        case cli_action::TEST_NOMATCH: return "TEST_NOMATCH";
        case cli_action::TEST_ROUTE: return "TEST_ROUTE";
        case cli_action::TEST_CAL: return "TEST_CAL";
        case cli_action::TEST_BENCHMARK: return "TEST_BENCHMARK";
        case cli_action::READ_STDIN: return "READ_STDIN";
        case cli_action::PASSWORD: return "PASSWORD";
        default: return "?";
    }
}

}  // namespace korvex
