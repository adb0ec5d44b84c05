// Every command-line option once: its names, argument, configuration key, default, secrecy and
// help line. Parsing, the log, the options dump, the usage text and the configuration merge all
// read this table, so adding an option is one row plus the code that uses its value.
// The table is constant; any thread may read it.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvex {

enum class option_id {
    help,
    version,
    credits,
    config,
    host,
    token,
    limit,
    sensitivity,
    fields,
    full_file_only,
    strip_tags,
    hide_nomatch,
    exclude_dir,
    exclude_pattern,
    exclude_from,
    threads,
    symlinks,
    retry,
    marker,
    mirror,
    cpe,
    grep,
    whitelist,
    whitelist_ls,
    whitelist_add,
    whitelist_rm,
    score_list_ls,
    score_list_set,
    score_list_clear,
    debug,
    local_records,
    pretty,
    max_file,
    skip_binaries,
    test_nomatch,
    test_route,
    test_cal,
    test_benchmark,
    security,
    ssl_verify,
    stdin_record,
    blind,
    network_failures,
    chaos_monkey,
    password,
    proxy_host,
    proxy_port,
    proxy_user,
    proxy_secure_pass,
    proxy_pass,
    progress,
    no_progress,
    summary,
    summary_json,
    fail_on,
    sbom,
    ca_cert,
    ca_path,
    timeout,
    max_answer,
    stall_time,
};

enum class argument_kind { none, required, optional };

// How a value appears in the log and the options dump.
enum class log_form {
    shown,
    // A secret: the value reads "(hidden)" whatever spelling named the option.
    hidden,
    // A host list whose entries may carry "user:password@": the passwords become stars.
    credentials_masked,
};

// The group of the usage text an option is listed in; unlisted options are for testing only.
enum class help_section {
    server,
    scan,
    exclude,
    actions,
    whitelisting,
    testing,
    proxy,
    score_list,
    ssl,
    security,
    reports,
    unlisted,
};

struct option_row {
    const char* long_name;
    char short_letter;  // '\0': none
    argument_kind argument;
    option_id id;               // shared by the rows of one option's alternative names
    const char* config_key;     // in section [CLI]; nullptr: the file cannot set it
    const char* default_value;  // as the configuration file would spell it; nullptr: none
    log_form in_log;
    help_section section;
    const char* value_name;  // the argument as the usage text names it, e.g. "N" or "[W]"
    // The usage description; "\n" starts a continuation line under the description column.
    const char* help;
    // The short letter works but the usage text does not name it (kept for old scripts).
    bool letter_unlisted = false;
};

// In the order of the usage text.
const std::vector<option_row>& option_rows();

// The first row of the option (the one listed with its default and configuration key).
const option_row& row_of(option_id id);

// getopt_long's view of the table: the long options (terminated by a zero row) and the short
// letters. Each row's val is its id offset past every character code.
const option* getopt_long_options();
const char* getopt_short_options();

// The option behind a value getopt_long returned, or none for a value of no row.
std::optional<option_id> option_of_getopt_value(int value);

// The row's default read as a number or a flag; the row must have a default.
std::int64_t default_integer(option_id id);
bool default_flag(option_id id);

}  // namespace korvex
