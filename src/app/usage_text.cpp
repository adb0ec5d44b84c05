// The usage text printed by --help.
#include "app/usage_text.h"

#include <regex>

namespace korvex {

namespace {

const char* const usage_template = R"(Usage: $0 [OPTION...] [TARGET...]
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

Server configuration:
  --host H                   server host, optionally with a port (host:port); several hosts
                             are separated by commas and share the work of a scan
  --token T                  account token (ten letters or digits)
  --config P                 read the configuration file P instead of searching for one in
                             /etc/korvex.conf, korvex.conf next to the executable and
                             korvex.conf in the current directory (first found wins)

Scan configuration:
  --limit N                  report at most N matches per file (default 10)
  --sensitivity N            minimum number of matching lines for a snippet (default 6)
  --fields FIELDS            comma-separated list of fields to return in each result
  --full-file-only           report only matches of whole files, no snippets
  --max-file BYTES           read at most BYTES of each file (default 524288)
  --strip-tags EXTS          strip markup tags from files with these extensions before
                             fingerprinting (comma-separated, e.g. html,xml)
  --hide-nomatch             print nothing for files that match nothing
  --grep                     print the matched lines of the matched sources instead of the
                             JSON results (uses one thread)
  --pretty                   pretty-print the JSON results
  -t N, --threads N          number of scanning threads (default: twice the number of cores,
                             at most 8; 0 also asks for this automatic count)
  --symlinks                 follow symbolic links (default off)
  --retry N                  retry a failed request N times (default 3)
  --skip-binaries            skip binary files (a file holding a zero byte is binary)
  --marker M                 marker put in front of matched lines with --grep (default "==>")
  --debug                    append a diagnostic log to korvex.log in the current directory
  --stdout                   print one hash record per file instead of sending it
  --local                    the same as --stdout

Exclude (see "Exclude" at the end for how it works):
  --exclude-pattern P        skip paths matching the regular expression P
                             e.g. --exclude-pattern '\.min\.js$'
  --exclude-from F           skip paths matching any regular expression listed in file F
                             e.g. --exclude-from .korvexignore
  --exclude-dir D            do not enter directories whose path contains D
                             e.g. --exclude-dir node_modules

Actions:
  --cpe CPES                 look up known vulnerabilities for comma-separated component
                             identifiers (CPE names)
  --mirror M                 print the matched source of the match id M (see "mid" below)
  --stdin                    send one hash record read from standard input
  --credits                  show the credits and the licences of the components used
  -h, --help                 show this help and exit
  -v, --version              show the version and exit

Whitelisting:
  --whitelist W              the whitelist to use: ignore matches it covers during a scan, or
                             the list changed by --whitelist-add and --whitelist-rm
  --whitelist-add R          add the rule R to the whitelist (requires --whitelist)
  --whitelist-rm R           remove the rule R from the whitelist (requires --whitelist)
  --whitelist-ls [W]         list the rules of whitelist W, or all whitelists when W is left
                             out

Testing:
  --test-nomatch             send pseudo-files that can match nothing and check the answers
  --test-benchmark           measure how many files per second the server takes
  --test-route               show the stations a request passes on the server side
  --test-cal                 scan a built-in calendar text as a test

Proxy:
  --proxy-host H             proxy host, with or without a scheme (http://proxy.example)
  --proxy-port P             proxy port
  --proxy-user U             proxy user name
  --proxy-pass P             proxy password in plain text
  --proxy-secure-pass S      proxy password encrypted with --password
  --password PASS            encrypt PASS for use with --proxy-secure-pass or
                             cli_proxy_secure_pass, print it and exit

Score list:
  A score (S) assigned to an author (AU) and artifact (AR) pair changes their priority in the
  results: matches of pairs with a higher score are reported first.
  --score-list-set AU,AR,S   set the score of a pair
                             e.g. --score-list-set acme,widgets,10
  --score-list-clear AU,AR   clear the score of a pair
                             e.g. --score-list-clear acme,widgets
  --score-list-ls            list every pair with a score

SSL options:
  --ssl-verify N             verify the server's certificate: 1 for on, 0 for off
                             (default 1)

Security scanning options:
  -s, --security             ask the server for a vulnerability scan of the snippets as well
                             (needs support on the server side)

Configuration file:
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

}  // namespace

std::string print_usage(const std::string& program_name) {
    static const std::regex placeholder("\\$0");
    return std::regex_replace(usage_template, placeholder, program_name);
}

}  // namespace korvex
