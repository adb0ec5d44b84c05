// The usage text printed by --help.
#include "app/usage_text.h"

#include "app/option_table.h"

#include <algorithm>
#include <regex>

namespace korvex {

namespace {

const char* const usage_head = R"(Usage: $0 [OPTION...] [TARGET...]
Fingerprint source files and ask a matching server which open-source components they contain.
A TARGET is a file, or a directory that is scanned recursively.

Examples:
  korvex --host scan.example.com --token 0123456789 src/
                             scan the tree src/ and print the matches as JSON
  korvex --stdout src/ > hashes.txt
                             fingerprint src/ without a server, one hash record per file
  korvex --stdin < record.txt
                             send one hash record made with --stdout
  korvex --mirror MID        print the matched source of a result

)";

const char* const usage_tail = R"(Configuration file:
  The section [CLI] of the configuration file holds defaults for the options above:

  [CLI]
  # settings for korvex
  cli_server_host = scan.example.com:8443
  cli_token = 0123456789
  cli_sensitivity = 6
  cli_match_limit = 10
  cli_ssl_verify = 1
  cli_threads = 4
  cli_snippet_marker = ==>
  cli_strip_tags = html,xml
  cli_ffm_only = false
  cli_hide_nomatch = false
  cli_follow_symlinks = false
  cli_skip_binaries = false
  cli_pretty_json = false
  cli_max_file_length = 524288
  #cli_proxy_host = proxy.example.com
  #cli_proxy_port = 3128
  #cli_proxy_user = user
  #cli_proxy_pass = password
  #cli_proxy_secure_pass = (output of --password)

Environment variables:
  KORVEX_CLI_HOST            server host list, as --host
  KORVEX_CLI_TOKEN           account token, as --token
  http_proxy, https_proxy, HTTPS_PROXY, ALL_PROXY, NO_PROXY
                             the standard proxy variables, honoured by libcurl

Option precedence:
  Each setting is taken from the first of these sources that provides it:
    1. the command line
    2. the configuration file
    3. the built-in default
  The host list and the token are the exception: KORVEX_CLI_HOST and KORVEX_CLI_TOKEN win over
  the command line and the configuration file, even when they are set to an empty text.
  A proxy set on the command line or in the configuration file wins over the proxy
  environment variables.

Proxy support through environment variables:
  Without a proxy in the options or the configuration file, libcurl reads the usual variables:
    export https_proxy=http://user:password@proxy.example.com:3128
    export http_proxy=http://proxy.example.com:3128
    export NO_PROXY=localhost,127.0.0.1
  See the proxy section of libcurl's documentation (man curl, "ENVIRONMENT") for the details.

JSON response:
  The server answers with one object per match per file; the client puts the scanned file's
  name in front of each object as "filename". The fields:
    match          none, partial, full or failed (failed: the scan should be retried)
    mid            match id, to be used with --mirror
    artifact       the matched artifact (for a full-file match)
    license        its licence (for a full-file match)
    url            where it comes from (for a full-file match)
    author         its author (for a full-file match)
    version        its version (for a full-file match)
    size           its size (for a full-file match)
    hits           number of matching snippets (for a full-file match)
    score          relevance of the match; higher is more relevant
    file           the matched file inside the artifact
    file-license   the licence of the matched file
    underlying     the artifact the matched file was taken from, when known
    wid            id of the whitelist that covers the match
    rid            id of the whitelist rule that covers the match
    status         outcome of a request that was not a scan
    error          error text of a failed request
    reason         why the request failed
    cve            known vulnerabilities of the matched component
    cve_info       details of each vulnerability
    cpe            the component identifier used for the lookup

Exclude:
  Excluded files are skipped, and excluded directories are not entered at all. Every path is
  tested as written by the walk; a directory is tested with a "/" at its end.
  --exclude-dir matches as plain text: its argument (with a "/" appended) anywhere in the path
  of a directory excludes it. --exclude-pattern and --exclude-from use ECMAScript regular
  expressions that may match anywhere in the path. An exclude file holds one pattern per line;
  empty lines and lines starting with "#" are skipped.
  Examples:
    --exclude-pattern '\.git/'          skip .git directories
    --exclude-pattern '\.zip$'          skip zip files
    --exclude-pattern '(^|/)\..+'       skip hidden files and directories
  Tip: with --debug, every excluded path is written to the log.
)";

struct section_heading {
    help_section section;
    const char* text;
};

// In the order of the usage text; each section lists its rows of the option table.
const section_heading headings[] = {
    {help_section::server, "Server configuration:\n"},
    {help_section::scan, "Scan configuration:\n"},
    {help_section::exclude, "Exclude (see \"Exclude\" at the end for how it works):\n"},
    {help_section::actions, "Actions:\n"},
    {help_section::whitelisting, "Whitelisting:\n"},
    {help_section::testing, "Testing:\n"},
    {help_section::proxy, "Proxy:\n"},
    {help_section::score_list,
     "Score list:\n"
     "  A score (S) assigned to an author (AU) and artifact (AR) pair changes their priority in "
     "the\n"
     "  results: matches of pairs with a higher score are reported first.\n"},
    {help_section::ssl, "SSL options:\n"},
    {help_section::security, "Security scanning options:\n"},
    {help_section::reports,
     "Reports and exit status (for CI):\n"
     "  A scan exits with 0 when it ran, 1 when the run itself failed, and 2 when it ran and its\n"
     "  results meet a --fail-on rule. Without these options nothing else changes.\n"},
};

// Where the descriptions start, so every help line lines up whatever the names' width.
constexpr std::size_t description_column = 29;

void append_row(std::string& out, const option_row& row) {
    std::string names = "  ";
    const std::string value = row.value_name[0] != 0 ? std::string(" ") + row.value_name : "";
    if (row.short_letter != 0 && !row.letter_unlisted)
        names += std::string("-") + row.short_letter + value + ", ";
    names += std::string("--") + row.long_name + value;
    names.resize(std::max(names.size() + 1, description_column), ' ');
    out += names;
    const std::string help = row.help;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = help.find('\n', start);
        out += help.substr(start, end - start);
        out += '\n';
        if (end == std::string::npos) break;
        out += std::string(description_column, ' ');
        start = end + 1;
    }
}

std::string usage_template() {
    std::string out = usage_head;
    for (const section_heading& heading : headings) {
        out += heading.text;
        for (const option_row& row : option_rows()) {
            if (row.section == heading.section) append_row(out, row);
        }
        out += '\n';
    }
    out += usage_tail;
    return out;
}

}  // namespace

std::string print_usage(const std::string& program_name) {
    static const std::regex placeholder("\\$0");
    return std::regex_replace(usage_template(), placeholder, program_name);
}

}  // namespace korvex
