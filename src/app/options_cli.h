// The run settings: the command-line layer, and the resolved layer that hands each lower layer its
// part. Filled once on the main thread by parse(); read-only afterwards, also from worker threads.
#pragma once

#include "app/cli_action.h"
#include "app/options.h"
#include "scan/scan_settings.h"
#include "web/connection_settings.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvex {

class options_cli final : public options {
  public:
    // Proxy host without port, user without password, or a malformed encrypted password.
    class invalid_proxy_settings : public base_exception {
      public:
        explicit invalid_proxy_settings(const std::string& message)
            : base_exception("invalid_proxy_settings: " + message) {}
    };

    // A bound given as something other than a whole number from 1 up.
    class invalid_bound : public base_exception {
      public:
        invalid_bound(const char* option, const std::string& value)
            : base_exception(std::string("invalid ") + option + " '" + value +
                             "': a whole number from 1 up") {}
    };

    options_cli(int arg_count, char** arg_values) : options(arg_count, arg_values) {}

    // Scans the command line and reads the configuration file, then merges every source.
    void parse() override;
    const option* long_options() const override;
    const char* short_options() const override;
    void handle_option(int value) override;
    void merge_settings();

    cli_action action() const;

    // --stdout / --local: hash records instead of server requests.
    bool local_mode() const { return cmd_stdout.value_or(false); }
    bool debug() const { return cmd_debug.value_or(false); }

    // Command-line layer: absent until the option is seen.
    std::optional<std::string> cmd_host;
    std::optional<std::string> cmd_token;
    std::optional<std::int32_t> cmd_limit;
    std::optional<std::int32_t> cmd_sensitivity;
    std::optional<std::string> cmd_fields;
    std::optional<bool> cmd_full_file_only;
    std::optional<std::string> cmd_strip_tags;
    std::optional<bool> cmd_hide_nomatch;
    std::optional<std::int64_t> cmd_threads;
    std::optional<bool> cmd_follow_symlinks;
    std::optional<std::int32_t> cmd_retry;
    std::optional<std::string> cmd_marker;
    std::optional<std::string> cmd_mirror;
    std::optional<std::string> cmd_cpe;
    std::optional<bool> cmd_grep;
    std::optional<std::string> cmd_whitelist;
    std::optional<std::string> cmd_whitelist_ls;
    std::optional<std::string> cmd_whitelist_add;
    std::optional<std::string> cmd_whitelist_rm;
    std::optional<bool> cmd_score_list_ls;
    std::optional<std::string> cmd_score_list_set;
    std::optional<std::string> cmd_score_list_clear;
    std::optional<bool> cmd_debug;
    std::optional<bool> cmd_stdout;
    std::optional<bool> cmd_help;
    std::optional<bool> cmd_version;
    std::optional<bool> cmd_credits;
    std::optional<bool> cmd_pretty;
    std::optional<std::int32_t> cmd_max_file;
    std::optional<bool> cmd_skip_binaries;
    std::optional<bool> cmd_test_nomatch;
    std::optional<bool> cmd_test_route;
    std::optional<bool> cmd_test_benchmark;
    std::optional<bool> cmd_test_cal;
    std::optional<bool> cmd_security;
    std::optional<bool> cmd_ssl_verify;
    std::optional<bool> cmd_stdin;
    std::optional<bool> cmd_blind;
    std::optional<bool> cmd_network_failures;
    std::optional<std::string> cmd_chaos_monkey;
    std::optional<std::string> cmd_proxy_host;
    std::optional<std::string> cmd_proxy_port;
    std::optional<std::string> cmd_proxy_user;
    std::optional<std::string> cmd_proxy_pass;
    std::optional<std::string> cmd_proxy_secure_pass;
    std::optional<std::string> cmd_password;
    // true for --progress, false for --no-progress; the last one given wins.
    std::optional<bool> cmd_progress;
    std::optional<bool> cmd_summary;
    std::optional<std::string> cmd_summary_json;
    std::optional<std::string> cmd_fail_on;
    std::vector<std::string> cmd_sboms;  // each "FORMAT:FILE" as given
    std::optional<std::string> cmd_ca_cert;
    std::optional<std::string> cmd_ca_path;
    std::optional<std::int32_t> cmd_timeout;
    std::optional<std::uint64_t> cmd_max_answer;
    std::optional<std::uint64_t> cmd_stall_time;

    // Resolved layer, written once by merge_settings() from the command line, the configuration
    // file, the environment and the defaults; no later step looks at those sources again.
    connection_settings connection;
    // Its exclusion list is filled while the command line is scanned, in the order given.
    scan_settings scanning;
    std::vector<boost::filesystem::path> targets;
    std::string fail_on;  // the exit rules as written, empty for none
};

}  // namespace korvex
