// Every command-line option once, in the order of the usage text.
#include "app/option_table.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace korvex {

namespace {

using a = argument_kind;
using l = log_form;
using s = help_section;
using o = option_id;

// clang-format off
const std::vector<option_row> rows = {
    // long name, short, argument, id, configuration key, default, log, section, value, help
    {"host", 0, a::required, o::host, "cli_server_host", nullptr, l::credentials_masked, s::server, "H",
     "server host, optionally with a port (host:port); several hosts\n"
     "are separated by commas and share the work of a scan"},
    {"token", 0, a::required, o::token, "cli_token", nullptr, l::hidden, s::server, "T",
     "account token (ten letters or digits)"},
    {"config", 0, a::required, o::config, nullptr, nullptr, l::shown, s::server, "P",
     "read the configuration file P instead of searching for one in\n"
     "/etc/korvex.conf, korvex.conf next to the executable and\n"
     "korvex.conf in the current directory (first found wins)"},

    {"limit", 0, a::required, o::limit, "cli_match_limit", "10", l::shown, s::scan, "N",
     "report at most N matches per file (default 10)"},
    {"sensitivity", 0, a::required, o::sensitivity, "cli_sensitivity", "6", l::shown, s::scan, "N",
     "minimum number of matching lines for a snippet (default 6)"},
    {"fields", 0, a::required, o::fields, nullptr, nullptr, l::shown, s::scan, "FIELDS",
     "comma-separated list of fields to return in each result"},
    {"full-file-only", 0, a::none, o::full_file_only, "cli_ffm_only", "false", l::shown, s::scan, "",
     "report only matches of whole files, no snippets"},
    {"max-file", 0, a::required, o::max_file, "cli_max_file_length", "524288", l::shown, s::scan, "BYTES",
     "above BYTES, send only the digest of the whole file, no\n"
     "snippets (default 524288)"},
    {"strip-tags", 0, a::required, o::strip_tags, "cli_strip_tags", nullptr, l::shown, s::scan, "EXTS",
     "strip markup tags from files with these extensions before\n"
     "fingerprinting (comma-separated, e.g. html,xml)"},
    {"hide-nomatch", 0, a::none, o::hide_nomatch, "cli_hide_nomatch", "false", l::shown, s::scan, "",
     "print nothing for files that match nothing"},
    {"grep", 0, a::none, o::grep, nullptr, nullptr, l::shown, s::scan, "",
     "print the matched lines of the matched sources instead of the\n"
     "JSON results (uses one thread)"},
    {"pretty", 0, a::none, o::pretty, "cli_pretty_json", "false", l::shown, s::scan, "",
     "pretty-print the JSON results"},
    // 0 from any source asks for the automatic count.
    {"threads", 't', a::required, o::threads, "cli_threads", "0", l::shown, s::scan, "N",
     "number of scanning threads (default: twice the number of cores,\n"
     "at most 8; 0 also asks for this automatic count)"},
    {"symlinks", 0, a::none, o::symlinks, "cli_follow_symlinks", "false", l::shown, s::scan, "",
     "follow symbolic links (default off)"},
    {"follow-symlinks", 0, a::none, o::symlinks, nullptr, nullptr, l::shown, s::unlisted, "", ""},
    {"retry", 0, a::required, o::retry, nullptr, "3", l::shown, s::scan, "N",
     "make at most N transfers of a request, the first included\n"
     "(default 3)"},
    // Bounds against a server that sends without end or takes a request and says nothing.
    {"max-answer", 0, a::required, o::max_answer, nullptr, "268435456", l::shown, s::scan, "BYTES",
     "fail a request whose answer grows past BYTES\n(default 268435456, 256 MiB)"},
    {"stall-time", 0, a::required, o::stall_time, nullptr, "300", l::shown, s::scan, "S",
     "fail a request that moves no data for S seconds\n(default 300)"},
    {"skip-binaries", 0, a::none, o::skip_binaries, "cli_skip_binaries", "false", l::shown, s::scan, "",
     "skip binary files (a file holding a zero byte is binary)"},
    {"marker", 0, a::required, o::marker, "cli_snippet_marker", "==>", l::shown, s::scan, "M",
     "marker put in front of matched lines with --grep (default \"==>\")"},
    {"debug", 'd', a::none, o::debug, nullptr, nullptr, l::shown, s::scan, "",
     "append a diagnostic log to korvex.log in the current directory", true},
    {"stdout", 0, a::none, o::local_records, nullptr, nullptr, l::shown, s::scan, "",
     "print one hash record per file instead of sending it"},
    {"local", 0, a::none, o::local_records, nullptr, nullptr, l::shown, s::scan, "",
     "the same as --stdout"},

    {"exclude-pattern", 0, a::required, o::exclude_pattern, nullptr, nullptr, l::shown, s::exclude, "P",
     "skip paths matching the regular expression P\n"
     "e.g. --exclude-pattern '\\.min\\.js$'"},
    {"exclude-from", 0, a::required, o::exclude_from, nullptr, nullptr, l::shown, s::exclude, "F",
     "skip paths matching any regular expression listed in file F\n"
     "e.g. --exclude-from .korvexignore"},
    {"exclude-dir", 0, a::required, o::exclude_dir, nullptr, nullptr, l::shown, s::exclude, "D",
     "do not enter directories whose path contains D\n"
     "e.g. --exclude-dir node_modules"},

    {"cpe", 0, a::required, o::cpe, nullptr, nullptr, l::shown, s::actions, "CPES",
     "look up known vulnerabilities for comma-separated component\n"
     "identifiers (CPE names)"},
    {"mirror", 0, a::required, o::mirror, nullptr, nullptr, l::shown, s::actions, "M",
     "print the matched source of the match id M (see \"mid\" below)"},
    {"stdin", 0, a::none, o::stdin_record, nullptr, nullptr, l::shown, s::actions, "",
     "send one hash record read from standard input"},
    {"credits", 0, a::none, o::credits, nullptr, nullptr, l::shown, s::actions, "",
     "show the credits and the licences of the components used"},
    {"help", 'h', a::none, o::help, nullptr, nullptr, l::shown, s::actions, "",
     "show this help and exit"},
    {"version", 'v', a::none, o::version, nullptr, nullptr, l::shown, s::actions, "",
     "show the version and exit"},

    {"whitelist", 0, a::required, o::whitelist, nullptr, nullptr, l::shown, s::whitelisting, "W",
     "the whitelist to use: during a scan, matches it covers stay in\n"
     "the answer, marked with its id (\"wid\", \"rid\"); or the list\n"
     "changed by --whitelist-add and --whitelist-rm"},
    {"whitelist-add", 0, a::required, o::whitelist_add, nullptr, nullptr, l::shown, s::whitelisting, "R",
     "add the rule R to the whitelist (requires --whitelist)"},
    {"whitelist-rm", 0, a::required, o::whitelist_rm, nullptr, nullptr, l::shown, s::whitelisting, "R",
     "remove the rule R from the whitelist (requires --whitelist)"},
    {"whitelist-ls", 0, a::optional, o::whitelist_ls, nullptr, nullptr, l::shown, s::whitelisting, "[W]",
     "list the rules of whitelist W, or all whitelists when W is left\n"
     "out"},

    {"test-nomatch", 0, a::none, o::test_nomatch, nullptr, nullptr, l::shown, s::testing, "",
     "send pseudo-files that can match nothing and check the answers"},
    {"test-benchmark", 0, a::none, o::test_benchmark, nullptr, nullptr, l::shown, s::testing, "",
     "measure how many files per second the server takes"},
    {"test-route", 0, a::none, o::test_route, nullptr, nullptr, l::shown, s::testing, "",
     "show the stations a request passes on the server side"},
    {"test-cal", 0, a::none, o::test_cal, nullptr, nullptr, l::shown, s::testing, "",
     "scan a built-in calendar text as a test"},

    {"proxy-host", 0, a::required, o::proxy_host, "cli_proxy_host", nullptr, l::credentials_masked, s::proxy, "H",
     "proxy host, with or without a scheme (http://proxy.example)"},
    {"proxy-port", 0, a::required, o::proxy_port, "cli_proxy_port", nullptr, l::shown, s::proxy, "P",
     "proxy port"},
    {"proxy-user", 0, a::required, o::proxy_user, "cli_proxy_user", nullptr, l::shown, s::proxy, "U",
     "proxy user name"},
    {"proxy-pass", 0, a::required, o::proxy_pass, "cli_proxy_pass", nullptr, l::hidden, s::proxy, "P",
     "proxy password in plain text"},
    {"proxy-secure-pass", 0, a::required, o::proxy_secure_pass, "cli_proxy_secure_pass", nullptr, l::hidden, s::proxy, "S",
     "proxy password encrypted with --password"},
    {"password", 0, a::required, o::password, nullptr, nullptr, l::hidden, s::proxy, "PASS",
     "encrypt PASS for use with --proxy-secure-pass or\n"
     "cli_proxy_secure_pass, print it and exit"},

    {"score-list-set", 0, a::required, o::score_list_set, nullptr, nullptr, l::shown, s::score_list, "AU,AR,S",
     "set the score of a pair\n"
     "e.g. --score-list-set acme,widgets,10"},
    {"score-list-clear", 0, a::required, o::score_list_clear, nullptr, nullptr, l::shown, s::score_list, "AU,AR",
     "clear the score of a pair\n"
     "e.g. --score-list-clear acme,widgets"},
    {"score-list-ls", 0, a::none, o::score_list_ls, nullptr, nullptr, l::shown, s::score_list, "",
     "list every pair with a score"},

    {"ssl-verify", 0, a::required, o::ssl_verify, "cli_ssl_verify", "true", l::shown, s::ssl, "N",
     "verify the server's certificate: 1 for on, 0 for off\n"
     "(default 1)"},
    {"ca-cert", 0, a::required, o::ca_cert, "cli_ca_cert", nullptr, l::shown, s::ssl, "FILE",
     "verify the server's certificate against the certificate\n"
     "authorities in FILE (PEM), e.g. a company CA"},
    {"ca-path", 0, a::required, o::ca_path, "cli_ca_path", nullptr, l::shown, s::ssl, "DIR",
     "verify it against the certificate authorities in DIR (PEM\n"
     "files under hashed names, as \"openssl rehash\" makes them)"},
    {"timeout", 0, a::required, o::timeout, "cli_timeout", "0", l::shown, s::ssl, "SECONDS",
     "give up a transfer after SECONDS, connecting included\n"
     "(default 0: no limit)"},

    {"security", 's', a::none, o::security, nullptr, nullptr, l::shown, s::security, "",
     "ask the server for a vulnerability scan of the snippets as well\n"
     "(needs support on the server side)"},

    {"summary", 0, a::none, o::summary, nullptr, nullptr, l::shown, s::reports, "",
     "print a summary of the scan on standard error at its end"},
    {"summary-json", 0, a::required, o::summary_json, nullptr, nullptr, l::shown, s::reports, "FILE",
     "write the summary as JSON to FILE"},
    {"fail-on", 0, a::required, o::fail_on, "cli_fail_on", nullptr, l::shown, s::reports, "RULES",
     "exit with status 2 when the results meet one of the\n"
     "comma-separated RULES: failure, match, full, partial,\n"
     "license=PATTERNS (SPDX ids with * globs, several joined by |),\n"
     "cve=SEVERITY (low, medium, high, critical: that or higher)"},
    {"sbom", 0, a::required, o::sbom, nullptr, nullptr, l::shown, s::reports, "FORMAT:FILE",
     "write a bill of materials of the matches at the end of a scan:\n"
     "cyclonedx:FILE (CycloneDX 1.6) or spdx:FILE (SPDX 2.3);\n"
     "may be given twice"},
    {"progress", 0, a::none, o::progress, nullptr, nullptr, l::shown, s::reports, "",
     "show the progress on standard error even when it is not a\n"
     "terminal (by default only a terminal shows it, and only when\n"
     "the results go elsewhere)"},
    {"no-progress", 0, a::none, o::no_progress, nullptr, nullptr, l::shown, s::reports, "",
     "never show the progress"},

    // Fault injection for the tests of the client's error handling.
    {"blind", 0, a::none, o::blind, nullptr, nullptr, l::shown, s::unlisted, "", ""},
    {"network-failures", 0, a::none, o::network_failures, nullptr, nullptr, l::shown, s::unlisted, "", ""},
    {"chaos-monkey", 0, a::required, o::chaos_monkey, nullptr, nullptr, l::shown, s::unlisted, "", ""},
};
// clang-format on

// Past every character code, so a long option's value never equals a short letter, '?' or -1.
constexpr int first_long_value = 256;

// Each id's getopt_long value is 256 plus its position in option_id: help (position 0) gives 256
// and host (position 4) gives 260. Rows that share an id, such as symlinks and follow-symlinks or
// stdout and local, get the same value, so getopt_long returns one value for either spelling.
// Reordering option_id changes every value, but make_long_options and option_of_getopt_value both
// go through this function, so the two sides always agree.
int getopt_value(option_id id) {
    return first_long_value + static_cast<int>(id);
}

// Maps the table's argument kind to getopt's has_arg constants. The none case breaks out to the
// shared return after the switch, which also catches any value outside the three enumerators, so
// every path returns a value.
int has_arg(argument_kind kind) {
    switch (kind) {
        case argument_kind::required:
            return required_argument;
        case argument_kind::optional:
            return optional_argument;
        case argument_kind::none:
            break;
    }
    return no_argument;
}

// Builds getopt_long's array with one entry per row in table order. Each entry has a null flag, so
// getopt_long returns val instead of storing it through a pointer, and val comes from
// getopt_value.
std::vector<option> make_long_options() {
    std::vector<option> table;
    for (const option_row& row : rows) {
        table.push_back({row.long_name, has_arg(row.argument), nullptr, getopt_value(row.id)});
    }
    // The all-zero entry marks the end. getopt_long needs it, and the entry scans in options.cpp
    // also stop at the first null name.
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// Builds the optstring from the rows that have a short letter: the letter, then ':' for a required
// argument or '::' for an optional one. With the current rows the result is "t:dhvs" (threads,
// debug, help, version, security). The string has no leading ':', so getopt reports a missing
// argument as '?', the same as an unknown option, and '?' is the only error value options::parse
// checks for.
std::string make_short_options() {
    std::string letters;
    for (const option_row& row : rows) {
        // Skipping '\0' matters: if appended, it would end the c_str() that getopt_long reads and
        // hide every later letter.
        if (row.short_letter == 0) continue;
        letters += row.short_letter;
        if (row.argument == argument_kind::required) letters += ':';
        if (row.argument == argument_kind::optional) letters += "::";
    }
    return letters;
}

}  // namespace

// Returns the namespace-level table itself, so callers see the rows in usage order and the
// reference stays valid for the whole program.
const std::vector<option_row>& option_rows() {
    return rows;
}

// Linear search that returns the first row with the id. For an id with several names, the row
// listed first decides: symlinks rather than follow-symlinks, whose key and default are null.
const option_row& row_of(option_id id) {
    for (const option_row& row : rows) {
        if (row.id == id) return row;
    }
    // Reached only when an option_id has no row at all. An enumerator added without a row
    // therefore fails at its first lookup instead of reading a wrong row.
    throw std::logic_error("an option without a row");
}

// The function-local static is built on the first call, with initialisation that C++11 makes
// thread-safe, and is never changed afterwards. The returned pointer stays valid for the program's
// life, and repeated parses reuse one array.
const option* getopt_long_options() {
    static const std::vector<option> table = make_long_options();
    return table.data();
}

// Built once in the same way as the long table; c_str() of the never-modified static string stays
// valid for the program's life.
const char* getopt_short_options() {
    static const std::string letters = make_short_options();
    return letters.c_str();
}

// Maps a getopt_long return value back to an option by scanning the rows. A long option arrives as
// 256 plus its id, a short one as its letter: 't' (116) gives threads. A value can match at most
// one id, since long values start past every character code.
std::optional<option_id> option_of_getopt_value(int value) {
    for (const option_row& row : rows) {
        // The short_letter check keeps a letterless row from matching a value of 0.
        if (getopt_value(row.id) == value || (row.short_letter != 0 && row.short_letter == value)) {
            return row.id;
        }
    }
    // A value that belongs to no row, such as '?' (63), gives none, and handle_option ignores it.
    return std::nullopt;
}

// Reads the default text of the first row as a base-10 number with strtoll. max-answer's
// "268435456" gives 268435456, and threads' "0" gives 0. That row must carry a default; a flag
// default such as "true" has no digits and reads as 0.
std::int64_t default_integer(option_id id) {
    return std::strtoll(row_of(id).default_value, nullptr, 10);
}

// Only the exact text "true" counts. ssl-verify's default gives true and pretty's "false" gives
// false; any other spelling, "1" included, also gives false. As with default_integer, the first
// row must carry a default.
bool default_flag(option_id id) {
    return std::string(row_of(id).default_value) == "true";
}

}  // namespace korvex
