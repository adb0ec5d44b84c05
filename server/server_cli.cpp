// The korvex-server command line.
#include "server/server_cli.h"

#include "common/file_utils.h"
#include "common/log.h"
#include "common/token_rule.h"
#include "server/cve_feed.h"
#include "server/http_server.h"
#include "server/index_store.h"
#include "server/indexer.h"
#include "server/matcher.h"
#include "server/request_router.h"
#include "server/server_version.h"
#include "server/sqlite_db.h"

#include <fmt/core.h>
#include <pthread.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

namespace korvex::server {

namespace {

// Options of one command: "--name value" pairs, "--name" flags, and the remaining words.
struct parsed_args {
    // When an option is given twice, the later value replaces the earlier one.
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    // Words are everything that does not start with "--", plus a bare "--". A bare "--" is kept as
    // a word and does not end option parsing.
    std::vector<std::string> words;

    // An option given with an empty value counts as present.
    const std::string& required(const std::string& name) const {
        const auto found = values.find(name);
        if (found == values.end()) throw usage_exception("missing --" + name);
        return found->second;
    }
    // An absent option and an empty value both come back as "". Callers treat "" as unset.
    std::string optional(const std::string& name) const {
        const auto found = values.find(name);
        return found == values.end() ? std::string() : found->second;
    }
};

// `first` skips the command words, for example 1 for "add" and 2 for "token add". Flags are looked
// up before valued options. The word after a valued option is taken verbatim even if it starts
// with "--", so "--db --quiet" sets db to "--quiet".
parsed_args parse(const std::vector<std::string>& args, std::size_t first,
                  const std::set<std::string>& valued, const std::set<std::string>& flags) {
    parsed_args parsed;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word.rfind("--", 0) != 0 || word == "--") {
            parsed.words.push_back(word);
            continue;
        }
        const std::string name = word.substr(2);
        if (flags.count(name) != 0) {
            parsed.flags.insert(name);
        } else if (valued.count(name) != 0) {
            if (i + 1 >= args.size()) throw usage_exception(word + " needs a value");
            parsed.values[name] = args[++i];
        } else {
            throw usage_exception("unknown option " + word);
        }
    }
    return parsed;
}

void start_log(bool quiet) {
    // The logger writes to standard error, and the pattern includes the thread id, so lines from
    // concurrent workers can be told apart.
    auto logger = spdlog::stderr_logger_mt("korvex-server");
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ [%t] %v");
    logger->set_level(quiet ? spdlog::level::warn : spdlog::level::info);
    log::set(logger);
}

// A whole number from FIRST to LAST, else a usage error naming the option.
std::uint64_t parse_count(const std::string& text, const char* option, std::uint64_t first,
                          std::uint64_t last) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // The '-' test is needed because strtoull accepts a minus sign and negates the result, so "-1"
    // would wrap to the largest value. errno catches overflow. For example, "--max-body 0" fails
    // as below 1.
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || value < first ||
        value > last) {
        throw usage_exception(fmt::format("{} must be {} to {}", option, first, last));
    }
    return value;
}

// Idle connections cost no thread but one descriptor each: allow as many as the system lets
// this process have, not the shell's customary 1024.
void raise_descriptor_limit() {
    rlimit limit{};
    // Nothing is done when the soft limit already equals the hard one or the query fails. Raising
    // the soft limit up to the hard limit needs no privilege, and a failed setrlimit is ignored.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

int run_add(const std::vector<std::string>& args) {
    const parsed_args parsed =
        parse(args, 1, {"db", "artifact", "author", "version", "license", "url", "cpe"}, {"quiet"});
    // The one word is the directory to index; "add" itself was skipped by starting at 1.
    if (parsed.words.size() != 1) throw usage_exception("add needs exactly one directory");
    component_info component{parsed.required("artifact"), parsed.required("author"),
                             parsed.required("version"),  parsed.required("license"),
                             parsed.required("url"),      parsed.optional("cpe")};
    // Only artifact and version must be non-empty; author, licence and url may be empty strings,
    // and an absent --cpe gives "".
    if (component.artifact.empty() || component.version.empty()) {
        throw usage_exception("--artifact and --version must not be empty");
    }
    const auto store = open_index(parsed.required("db"));
    if (store->upgraded()) {
        fmt::print(stderr,
                   "korvex-server: upgraded an index from an earlier version; the lines of its "
                   "other components count as content until they are added again\n");
    }
    const index_summary summary = index_component(
        *store, component, parsed.words[0], parsed.flags.count("quiet") != 0 ? nullptr : stderr);
    for (const std::string& path : summary.unreadable) {
        fmt::print(stderr, "korvex-server: could not read '{}', left out\n", path);
    }
    const double mb = static_cast<double>(summary.bytes) / 1e6;
    fmt::print(
        "{} {} {}: {} files ({} with snippets, {} snippet hashes), {:.1f} MB in {:.2f} s"
        " ({:.0f} files/s, {:.1f} MB/s){}\n",
        summary.replaced ? "replaced" : "added", component.artifact, component.version,
        summary.files, summary.files_with_snippets, summary.snippet_hashes, mb, summary.seconds,
        summary.files / std::max(summary.seconds, 1e-6), mb / std::max(summary.seconds, 1e-6),
        summary.unreadable.empty()
            ? ""
            : fmt::format(", {} unreadable files left out", summary.unreadable.size()));
    // Unreadable files do not stop the import, but they make the exit status 1 after the summary
    // is printed.
    return summary.unreadable.empty() ? 0 : 1;
}

int run_token(const std::vector<std::string>& args) {
    if (args.size() < 2 || (args[1] != "add" && args[1] != "remove")) {
        throw usage_exception("token needs 'add' or 'remove'");
    }
    // Parsing starts at 2, past "token" and the subcommand.
    const parsed_args parsed = parse(args, 2, {"db"}, {});
    if (parsed.words.size() != 1) throw usage_exception("token " + args[1] + " needs one token");
    const std::string& token = parsed.words[0];
    // The token is validated before the index is opened.
    if (!is_valid_token(token)) throw usage_exception("a token is 10 letters or digits");
    const auto store = open_index(parsed.required("db"));
    if (args[1] == "add") {
        // Adding a token that is already present still exits 0; removing an absent one exits 1.
        fmt::print(store->add_token(token) ? "token added\n" : "token already present\n");
        return 0;
    }
    if (!store->remove_token(token)) {
        fmt::print(stderr, "korvex-server: no such token\n");
        return 1;
    }
    fmt::print("token removed\n");
    return 0;
}

int run_import_cve(const std::vector<std::string>& args) {
    const parsed_args parsed = parse(args, 1, {"db"}, {});
    if (parsed.words.size() != 1) throw usage_exception("import-cve needs one feed file");
    const byte_vector feed = file_utils::read_file_bytes(parsed.words[0]);
    const auto store = open_index(parsed.required("db"));
    // The string_view borrows the bytes of `feed`, which outlives the call.
    const import_counts counts = import_cve_feed(
        *store, std::string_view(reinterpret_cast<const char*>(feed.data()), feed.size()));
    fmt::print("imported {} vulnerabilities with {} vulnerable configurations\n",
               counts.vulnerabilities, counts.criteria);
    return 0;
}

// Serving a mistyped path would create an empty index and answer every file "none"; serving a
// file that is not an index would fail every request.
int run_serve(const std::vector<std::string>& args) {
    const parsed_args parsed = parse(
        args, 1, {"db", "listen", "cert", "key", "threads", "max-body", "per-address"}, {"quiet"});
    // serve takes no positional words; the first stray one is named in the error.
    if (!parsed.words.empty())
        throw usage_exception("unexpected argument '" + parsed.words[0] + "'");
    listen_settings settings = parse_listen_address(parsed.required("listen"));
    settings.cert = parsed.optional("cert");
    settings.key = parsed.optional("key");
    // An empty or absent value keeps the listener's default. Trailing characters such as "8x" and
    // values outside 1..1024 are refused.
    if (const std::string threads = parsed.optional("threads"); !threads.empty()) {
        char* end = nullptr;
        const long value = std::strtol(threads.c_str(), &end, 10);
        if (*end != '\0' || value < 1 || value > 1024) {
            throw usage_exception("--threads must be 1 to 1024");
        }
        settings.threads = static_cast<int>(value);
    }
    if (const std::string max_body = parsed.optional("max-body"); !max_body.empty()) {
        // The body limit may be 1 byte up to 2^40 bytes, which is 1 TiB.
        settings.max_body = parse_count(max_body, "--max-body", 1, std::uint64_t{1} << 40);
    }
    if (const std::string limit = parsed.optional("per-address"); !limit.empty()) {
        settings.per_address = static_cast<int>(parse_count(limit, "--per-address", 1, 65536));
    }
    // The index check runs after every option has been validated and before logging starts, so a
    // bad command line is reported first.
    require_index(parsed.required("db"));
    start_log(parsed.flags.count("quiet") != 0);
    raise_descriptor_limit();

    // The signals are taken by one thread that stops the server; every other thread, the
    // workers included, inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The signals are blocked before the router and server create any thread. A thread started
    // earlier would keep SIGINT unblocked, and the signal could land there and end the process by
    // default instead of reaching sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Only the database is set; match_age and max_answer keep their defaults of 3600 s and 64 MiB.
    request_router router(router_settings{parsed.required("db")});
    http_server server(router, settings);
    fmt::print("listening on {}\n", server.url());
    // Flushed so that a process reading a pipe sees "listening on URL" at once, not when the
    // buffer fills.
    std::fflush(stdout);

    std::thread waiter([&server, signals] {
        int received = 0;
        // sigwait takes one of the blocked signals synchronously, so no signal handler runs.
        sigwait(&signals, &received);
        LOG_INFO("signal {}: stopping", received);
        server.stop();
    });
    // run() blocks until stop() is called or the server ends by itself.
    server.run();
    // When the server ended on its own, the waiter still waits: wake it.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}

}  // namespace

std::string server_usage_text() {
    // Literal braces are doubled for fmt. The five replacement fields are filled, in order, by the
    // version, the minimum content characters, the common-hash share as a percentage, its floor
    // and the maximum hash count.
    return fmt::format(R"(korvex-server {}: the matching server of the KORVEX client.

Usage:
  korvex-server add --db DB --artifact A --author AU --version V --license L --url U
                    [--cpe CPE] [--quiet] DIR
      Indexes every regular file under DIR (symbolic links are not followed) as the component
      A version V: whole-file MD5, size, path, text and snippet hashes with their lines. Adding
      the same artifact and version again replaces it. A progress bar goes to standard error
      (--quiet: none). --cpe names the component for vulnerability answers.
  korvex-server token add|remove --db DB TOKEN
      Adds or removes an account; a token is 10 letters or digits.
  korvex-server import-cve --db DB FEED.json
      Reads vulnerabilities in the NVD JSON 2.0 feed format (records seen before are replaced).
  korvex-server serve --db DB --listen HOST:PORT [--cert PEM --key PEM] [--threads N]
                      [--max-body BYTES] [--per-address N] [--quiet]
      Answers the client's requests from the index DB, which must exist (made by add or
      token add): HTTPS with --cert and --key, else HTTP. Port 0 takes a free port; the first
      line on standard output is "listening on URL". One event loop holds the connections;
      N worker threads (default 16) answer complete requests. Limits: a request body above
      --max-body BYTES (default 67108864, 64 MiB) is refused with a JSON error; --per-address
      N connections at once from one address (default 256), 4096 in all; headers within 10 s
      of a request's first byte, the whole request within 120 s, a kept-alive connection idle
      for 30 s at most; the token within the first 8 KiB of a body. Answers above 64 MiB,
      markers above 64 bytes and values that are not UTF-8 are refused. Requests are logged
      on standard error (--quiet: warnings and errors only), tokens masked; refused and
      failed requests are warnings, with their reason. SIGINT or SIGTERM stop it.
  korvex-server --help | --version

  DB is the path of an SQLite file (made by add and token add when missing), or a PostgreSQL database: a
  postgresql:// URI or a libpq connection string ("host=... dbname=..."). Any number of
  nodes may serve one PostgreSQL database. Keep a password out of DB (it shows in the process
  list): libpq reads PGPASSWORD and ~/.pgpass.

Answers:
  A scan answer holds one JSON object per line, one per match, or {{"match":"none"}}. A file
  whose MD5 digest is indexed is a "full" match; otherwise files sharing at least
  "sensitivity" distinct content hashes are "partial" matches, ranked by hits, then by the
  account's score list, at most "maxmatches" (capped at 100).
  Boilerplate is not evidence: at add, a line carries content when, lower-cased with blanks
  collapsed and cut at ';', '{{' and '}}' as the client hashes it, it holds at least {} letters,
  digits, '_' or non-ASCII bytes ("#endif", "public:", "return 0" and "constexpr" do not).
  Only content hashes count, and each only next to another shared content line of the indexed
  file; a hash found in more than {:.0f}% of the indexed files (at least {}) does not count.
  Against an index of the nlohmann, fmt and spdlog headers these rules take the false partial
  matches over /usr/include/c++/12 from 77 to 0 (see the README). An index made by an earlier
  version counts every line as content until its components are added again.
  A request with more than {} snippet hashes is refused with an error. Members: match, mid,
  artifact, license, url, author,
  version, size, hits, score (the score-list value, 0 when unset), file, file-license (the
  file's SPDX-License-Identifier, else the component's licence), lines (the matched lines of
  the indexed file, or "all"), and with "security=1" cve and cve_info. "fields" keeps only the
  listed members (and match). With "w", a match that a rule of that whitelist covers stays in
  the answer and carries "wid" and "rid"; a rule covers a match that it names by artifact, by
  "author,artifact" or by url. "blind=1" keeps no mirror record (mid "blind"); "chaos-monkey=P"
  answers P percent of scans with {{"match":"failed"}}.
  The mid of a match stays valid for an hour on every server that shares the index, also after
  a restart: it carries the match, sealed with a key the index keeps. Beyond 128 separate
  stretches of matched lines, the mirror answer joins the closest ones.
  Failed requests are answered {{"status":"error","error":...}}; an unknown token gets an empty
  answer.
)",
                       server_version, min_content_chars, 100 * common_hash_share,
                       common_hash_floor, default_max_hashes);
}

int run_server_cli(const std::vector<std::string>& args) {
    try {
        // With no arguments the help goes to standard output but the exit status is 2, because
        // nothing was asked; an explicit help request exits 0.
        if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            fmt::print("{}", server_usage_text());
            return args.empty() ? 2 : 0;
        }
        if (args[0] == "--version") {
            fmt::print("korvex-server {}\n", server_version);
            return 0;
        }
        if (args[0] == "add") return run_add(args);
        if (args[0] == "token") return run_token(args);
        if (args[0] == "import-cve") return run_import_cve(args);
        if (args[0] == "serve") return run_serve(args);
        throw usage_exception("unknown command '" + args[0] + "'");
    } catch (const usage_exception& e) {
        fmt::print(stderr, "korvex-server: {}\nTry 'korvex-server --help'.\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        fmt::print(stderr, "korvex-server: {}\n", e.what());
        return 1;
    }
}

}  // namespace korvex::server
