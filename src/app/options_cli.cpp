// Option handling and action selection.
#include "app/options_cli.h"

#include "app/option_table.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace korvex {

namespace {

// Unset and false read alike, so a flag counts only when an option has set it to true.
bool given(const std::optional<bool>& flag) {
    return flag.value_or(false);
}

// strtol with base 10: leading blanks and a sign accepted, stops at the first non-digit, no digits
// give 0, out-of-range values saturate. Numbers on the command line never fail.
long to_long(const char* text) {
    return std::strtol(text, nullptr, 10);
}
// Narrows strtol's result to 32 bits. "--limit 12abc" gives 12 and "--limit abc" gives 0, with no
// error in either case.
std::int32_t to_int32(const char* text) {
    return static_cast<std::int32_t>(to_long(text));
}

// The bounds are new and guard against hostile servers: a typo must not silently lift or zero one.
std::uint64_t to_bound(const char* option, const char* text) {
    std::uint64_t value = 0;
    const std::string_view digits(text);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Accepts only an unbroken run of decimal digits naming a value from 1 to 2^64-1. "300" gives
    // 300. "300s" (end stops at 's'), "0", "+5", " 5", an empty word and a 21-digit number all
    // throw invalid_bound naming the option.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value == 0) {
        throw options_cli::invalid_bound(option, text);
    }
    return value;
}

}  // namespace

// Hands the shared option table to the getopt_long loop in options::parse, so this class parses
// exactly the rows of option_table.
const option* options_cli::long_options() const {
    return getopt_long_options();
}

const char* options_cli::short_options() const {
    return getopt_short_options();
}

// merge_settings runs only after options::parse has handled every option and read the
// configuration file, so both sources are in place by then.
void options_cli::parse() {
    options::parse();
    merge_settings();
}

// options::parse calls this once per recognised option with getopt_long's value; a value that
// belongs to no row is ignored. Repeating a scalar option keeps its last value, while each --sbom
// appends another entry. The switch has no default, so a compiler with switch warnings flags any
// option_id left unhandled here.
void options_cli::handle_option(int value) {
    const std::optional<option_id> id = option_of_getopt_value(value);
    if (!id) return;
    using o = option_id;
    // clang-format off
    switch (*id) {
        case o::help: cmd_help = true; break;
        case o::version: cmd_version = true; break;
        case o::credits: cmd_credits = true; break;
        case o::config: config_path = optarg; break;
        case o::host: cmd_host = optarg; break;
        case o::token: cmd_token = optarg; break;
        case o::limit: cmd_limit = to_int32(optarg); break;
        case o::sensitivity: cmd_sensitivity = to_int32(optarg); break;
        case o::fields: cmd_fields = optarg; break;
        case o::full_file_only: cmd_full_file_only = true; break;
        case o::strip_tags: cmd_strip_tags = optarg; break;
        case o::hide_nomatch: cmd_hide_nomatch = true; break;
        case o::exclude_dir: scanning.excludes.add_dir(optarg); break;
        case o::exclude_pattern: scanning.excludes.add_pattern(optarg); break;
        case o::exclude_from: scanning.excludes.load_file(optarg); break;
        case o::threads: cmd_threads = static_cast<std::int64_t>(to_int32(optarg)); break;
        case o::symlinks: cmd_follow_symlinks = true; break;
        case o::retry: cmd_retry = to_int32(optarg); break;
        case o::marker: cmd_marker = optarg; break;
        case o::mirror: cmd_mirror = optarg; break;
        case o::cpe: cmd_cpe = optarg; break;
        case o::grep: cmd_grep = true; break;
        case o::whitelist: cmd_whitelist = optarg; break;
        case o::whitelist_ls:
            // The argument is optional: taken joined ("="), or from the next word unless that
            // word is itself an option.
            if (optarg != nullptr) {
                cmd_whitelist_ls = optarg;
            } else if (optind < argc && argv[optind][0] != '-') {
                cmd_whitelist_ls = argv[optind++];
            } else {
                // An empty name still counts as given, so action() still selects WHITELIST_LS.
                cmd_whitelist_ls = "";
            }
            break;
        case o::whitelist_add: cmd_whitelist_add = optarg; break;
        case o::whitelist_rm: cmd_whitelist_rm = optarg; break;
        case o::score_list_ls: cmd_score_list_ls = true; break;
        case o::score_list_set: cmd_score_list_set = optarg; break;
        case o::score_list_clear: cmd_score_list_clear = optarg; break;
        case o::debug: cmd_debug = true; break;
        case o::local_records: cmd_stdout = true; break;
        case o::pretty: cmd_pretty = true; break;
        case o::max_file: cmd_max_file = to_int32(optarg); break;
        case o::skip_binaries: cmd_skip_binaries = true; break;
        case o::test_nomatch: cmd_test_nomatch = true; break;
        case o::test_route: cmd_test_route = true; break;
        case o::test_cal: cmd_test_cal = true; break;
        case o::test_benchmark: cmd_test_benchmark = true; break;
        case o::security: cmd_security = true; break;
        // Any number other than 0 turns verification on. "0", and words without digits such as
        // "off" or "yes", turn it off.
        case o::ssl_verify: cmd_ssl_verify = to_int32(optarg) != 0; break;
        case o::stdin_record: cmd_stdin = true; break;
        case o::blind: cmd_blind = true; break;
        case o::network_failures: cmd_network_failures = true; break;
        case o::chaos_monkey: cmd_chaos_monkey = optarg; break;
        case o::proxy_host: cmd_proxy_host = optarg; break;
        case o::proxy_port: cmd_proxy_port = optarg; break;
        case o::proxy_user: cmd_proxy_user = optarg; break;
        case o::proxy_pass: cmd_proxy_pass = optarg; break;
        case o::proxy_secure_pass: cmd_proxy_secure_pass = optarg; break;
        case o::password: cmd_password = optarg; break;
        case o::progress: cmd_progress = true; break;
        // --progress and --no-progress write one field, so whichever comes later on the command
        // line wins.
        case o::no_progress: cmd_progress = false; break;
        case o::summary: cmd_summary = true; break;
        case o::summary_json: cmd_summary_json = optarg; break;
        case o::fail_on: cmd_fail_on = optarg; break;
        case o::sbom: cmd_sboms.emplace_back(optarg); break;
        case o::ca_cert: cmd_ca_cert = optarg; break;
        case o::ca_path: cmd_ca_path = optarg; break;
        case o::timeout: cmd_timeout = to_int32(optarg); break;
        // Unlike the other numbers, these two bounds reject malformed text instead of reading it
        // as 0.
        case o::max_answer: cmd_max_answer = to_bound("--max-answer", optarg); break;
        case o::stall_time: cmd_stall_time = to_bound("--stall-time", optarg); break;
    }
    // clang-format on
}

// Picks one action by fixed priority, and the first test that holds wins: "--help --version" gives
// HELP, and "--cpe X dir" gives CPE even though a path is given. Text options count when set at
// all, even to an empty string; flags count only when true.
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
    // positional_count stays -1 unless words remain after the options, so SCAN needs at least one
    // path and no other action.
    if (positional_count > 0) return cli_action::SCAN;
    return cli_action::NONE;
}

// Returns a string literal for each action; a value outside the listed enumerators gives "?".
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
