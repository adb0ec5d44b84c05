// The option table, option handling, action selection and the settings resolved when read.
#include "app/options_cli.h"

#include <cstdlib>

namespace korvex {

namespace {

bool given(const std::optional<bool>& flag) {
    return flag.value_or(false);
}

// strtol with base 10: leading blanks and a sign accepted, stops at the first non-digit, no digits
// give 0, out-of-range values saturate. Numbers on the command line never fail.
long to_long(const char* text) {
    return std::strtol(text, nullptr, 10);
}
std::int32_t to_int32(const char* text) {
    return static_cast<std::int32_t>(to_long(text));
}

// Ids below the character codes of the short options, so the two never collide.
const option long_option_table[] = {
    {"help", no_argument, nullptr, 2},
    {"version", no_argument, nullptr, 3},
    {"credits", no_argument, nullptr, 4},
    {"config", required_argument, nullptr, 5},
    {"host", required_argument, nullptr, 6},
    {"token", required_argument, nullptr, 7},
    {"limit", required_argument, nullptr, 8},
    {"sensitivity", required_argument, nullptr, 9},
    {"fields", required_argument, nullptr, 10},
    {"full-file-only", no_argument, nullptr, 11},
    {"strip-tags", required_argument, nullptr, 12},
    {"hide-nomatch", no_argument, nullptr, 13},
    {"exclude-dir", required_argument, nullptr, 14},
    {"exclude-pattern", required_argument, nullptr, 15},
    {"exclude-from", required_argument, nullptr, 16},
    {"threads", required_argument, nullptr, 17},
    {"symlinks", no_argument, nullptr, 18},
    {"follow-symlinks", no_argument, nullptr, 18},
    {"retry", required_argument, nullptr, 19},
    {"marker", required_argument, nullptr, 20},
    {"mirror", required_argument, nullptr, 21},
    {"cpe", required_argument, nullptr, 22},
    {"grep", no_argument, nullptr, 23},
    {"whitelist", required_argument, nullptr, 24},
    {"whitelist-ls", optional_argument, nullptr, 25},
    {"whitelist-add", required_argument, nullptr, 26},
    {"whitelist-rm", required_argument, nullptr, 27},
    {"score-list-ls", no_argument, nullptr, 28},
    {"score-list-set", required_argument, nullptr, 29},
    {"score-list-clear", required_argument, nullptr, 30},
    {"debug", no_argument, nullptr, 31},
    {"stdout", no_argument, nullptr, 32},
    {"local", no_argument, nullptr, 32},
    {"pretty", no_argument, nullptr, 33},
    {"max-file", required_argument, nullptr, 34},
    {"skip-binaries", no_argument, nullptr, 35},
    {"test-nomatch", no_argument, nullptr, 36},
    {"test-route", no_argument, nullptr, 37},
    {"test-cal", no_argument, nullptr, 38},
    {"test-benchmark", no_argument, nullptr, 39},
    {"security", no_argument, nullptr, 40},
    {"ssl-verify", required_argument, nullptr, 41},
    {"stdin", no_argument, nullptr, 42},
    {"blind", no_argument, nullptr, 43},
    {"network-failures", no_argument, nullptr, 44},
    {"chaos-monkey", required_argument, nullptr, 45},
    {"password", required_argument, nullptr, 51},
    {"proxy-host", required_argument, nullptr, 46},
    {"proxy-port", required_argument, nullptr, 47},
    {"proxy-user", required_argument, nullptr, 48},
    {"proxy-secure-pass", required_argument, nullptr, 50},
    {"proxy-pass", required_argument, nullptr, 49},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

const option* options_cli::long_options() const {
    return long_option_table;
}

void options_cli::parse() {
    options::parse();
    merge_settings();
}

void options_cli::handle_option(int id) {
    // clang-format off
    switch (id) {
        case 2: case 'h': cmd_help = true; break;
        case 3: case 'v': cmd_version = true; break;
        case 4: cmd_credits = true; break;
        case 5: config_path = optarg; break;
        case 6: cmd_host = optarg; break;
        case 7: cmd_token = optarg; break;
        case 8: cmd_limit = to_int32(optarg); break;
        case 9: cmd_sensitivity = to_int32(optarg); break;
        case 10: cmd_fields = optarg; break;
        case 11: cmd_full_file_only = true; break;
        case 12: cmd_strip_tags = optarg; break;
        case 13: cmd_hide_nomatch = true; break;
        case 14: excludes.add_dir(optarg); break;
        case 15: excludes.add_pattern(optarg); break;
        case 16: excludes.load_file(optarg); break;
        case 17: case 't': cmd_threads = static_cast<std::int64_t>(to_int32(optarg)); break;
        case 18: cmd_follow_symlinks = true; break;
        case 19: cmd_retry = to_int32(optarg); break;
        case 20: cmd_marker = optarg; break;
        case 21: cmd_mirror = optarg; break;
        case 22: cmd_cpe = optarg; break;
        case 23: cmd_grep = true; break;
        case 24: cmd_whitelist = optarg; break;
        case 25:
            // The argument is optional: taken joined ("="), or from the next word unless that
            // word is itself an option.
            if (optarg != nullptr) {
                cmd_whitelist_ls = optarg;
            } else if (optind < argc && argv[optind][0] != '-') {
                cmd_whitelist_ls = argv[optind++];
            } else {
                cmd_whitelist_ls = "";
            }
            break;
        case 26: cmd_whitelist_add = optarg; break;
        case 27: cmd_whitelist_rm = optarg; break;
        case 28: cmd_score_list_ls = true; break;
        case 29: cmd_score_list_set = optarg; break;
        case 30: cmd_score_list_clear = optarg; break;
        case 31: case 'd': cmd_debug = true; break;
        case 32: cmd_stdout = true; break;
        case 33: cmd_pretty = true; break;
        case 34: cmd_max_file = to_int32(optarg); break;
        case 35: cmd_skip_binaries = true; break;
        case 36: cmd_test_nomatch = true; break;
        case 37: cmd_test_route = true; break;
        case 38: cmd_test_cal = true; break;
        case 39: cmd_test_benchmark = true; break;
        case 40: case 's': cmd_security = true; break;
        case 41: cmd_ssl_verify = to_int32(optarg) != 0; break;
        case 42: cmd_stdin = true; break;
        case 43: cmd_blind = true; break;
        case 44: cmd_network_failures = true; break;
        case 45: cmd_chaos_monkey = optarg; break;
        case 46: cmd_proxy_host = optarg; break;
        case 47: cmd_proxy_port = optarg; break;
        case 48: cmd_proxy_user = optarg; break;
        case 49: cmd_proxy_pass = optarg; break;
        case 50: cmd_proxy_secure_pass = optarg; break;
        case 51: cmd_password = optarg; break;
        default: break;
    }
    // clang-format on
}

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
    if (config != nullptr && config->ParseError() == 0)
        return config->GetBoolean("CLI", key, fallback);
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

std::int32_t options_cli::retry_count() const {
    return cmd_retry.value_or(default_retry);
}

const char* action_name(cli_action action) {
    switch (action) {
        case cli_action::NONE:
            return "NONE";
        case cli_action::SCAN:
            return "SCAN";
        case cli_action::HELP:
            return "HELP";
        case cli_action::VERSION:
            return "VERSION";
        case cli_action::CREDITS:
            return "CREDITS";
        case cli_action::MIRROR:
            return "MIRROR";
        case cli_action::CPE:
            return "CPE";
        case cli_action::WHITELIST_LS:
            return "WHITELIST_LS";
        case cli_action::WHITELIST_ADD:
            return "WHITELIST_ADD";
        case cli_action::WHITELIST_RM:
            return "WHITELIST_RM";
        case cli_action::TEST_NOMATCH:
            return "TEST_NOMATCH";
        case cli_action::TEST_ROUTE:
            return "TEST_ROUTE";
        case cli_action::TEST_CAL:
            return "TEST_CAL";
        case cli_action::TEST_BENCHMARK:
            return "TEST_BENCHMARK";
        case cli_action::READ_STDIN:
            return "READ_STDIN";
        case cli_action::PASSWORD:
            return "PASSWORD";
        default:
            return "?";
    }
}

}  // namespace korvex
