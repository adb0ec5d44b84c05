// The diagnostic log set-up and the texts the entry writes to it at start.
#include "app/logging.h"

#include "app/option_table.h"
#include "app/options_cli.h"
#include "common/log.h"
#include "common/text_utils.h"

#include <fmt/format.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace korvex {

namespace {

// Names under which setup_logging registers its logger; a second set-up drops the old one by its
// name first.
const char* const file_logger_name = "file logger (full debugging)";
const char* const off_logger_name = "console off";
// Put in place of a hidden value, both in the logged command line and in the options dump.
const char* const hidden = "(hidden)";

// How the log shows the value of the long-option word (without its "=" part): the form of the
// option it names exactly, else of any option it abbreviates. Ambiguous abbreviations take the
// most protective form: hiding too much is harmless, showing a secret is not.
log_form form_in_log(const std::string& name) {
    // An empty name, as from "--=x", would prefix-match every row and take the strongest form of
    // all, so it counts as shown.
    if (name.empty()) return log_form::shown;
    // The exact match is tried first, so a full name that is also the prefix of a longer option
    // takes its own form.
    for (const option_row& row : option_rows()) {
        if (name == row.long_name) return row.in_log;
    }
    log_form strongest = log_form::shown;
    for (const option_row& row : option_rows()) {
        // This skips rows whose long name does not begin with name. For example, "ab" matches rows
        // "abc" and "abd".
        if (std::strncmp(row.long_name, name.c_str(), name.size()) != 0) continue;
        // hidden outranks credentials_masked, which outranks shown, so a hidden match ends the
        // search at once.
        if (row.in_log == log_form::hidden) return log_form::hidden;
        if (row.in_log == log_form::credentials_masked) strongest = row.in_log;
    }
    return strongest;
}

// A host list with the password of every entry's "user:password@" replaced by stars; the
// separators stay as they were.
std::string mask_host_list(const std::string& list) {
    std::string out;
    std::size_t start = 0;
    while (start < list.size()) {
        // A missing separator gives npos, which is clamped to the size so the last piece runs to
        // the end.
        const std::size_t end = std::min(list.find_first_of(", \t\n\v\f\r", start), list.size());
        out += text_utils::mask_url_credentials(list.substr(start, end - start));
        // Each separator character is copied back on its own. So ", " leaves an empty piece
        // between its two characters, and the spacing is kept.
        if (end < list.size()) out += list[end];
        // After the last piece, end equals the size, so start passes it and the loop stops.
        start = end + 1;
    }
    return out;
}

// A value as the row of its option lets the log and the options dump show it.
std::string for_log(option_id id, const std::string& value) {
    // Hidden values become "(hidden)", host lists are masked entry by entry, and shown values pass
    // unchanged.
    switch (row_of(id).in_log) {
        case log_form::hidden:
            return hidden;
        case log_form::credentials_masked:
            return mask_host_list(value);
        case log_form::shown:
            break;
    }
    return value;
}

// Joins with ", "; an empty list adds nothing.
void append_list(std::string& out, const std::vector<std::string>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ", ";
        out += items[i];
    }
}

}  // namespace

// With debug, messages from debug level up are appended to korvex.log in the working directory;
// the false means it is not truncated. Without debug, a logger at level off is installed, so log
// calls still have a target but write nothing.
void setup_logging(bool debug) {
    std::shared_ptr<spdlog::logger> logger;
    // A second set-up in one process (tests) replaces the registered logger instead of failing.
    if (debug) {
        spdlog::drop(file_logger_name);
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>("korvex.log", false);
        logger = std::make_shared<spdlog::logger>(file_logger_name, std::move(sink));
        logger->set_level(spdlog::level::debug);
    } else {
        spdlog::drop(off_logger_name);
        logger = std::make_shared<spdlog::logger>(
            off_logger_name, std::make_shared<spdlog::sinks::stdout_sink_mt>());
        logger->set_level(spdlog::level::off);
    }
    spdlog::register_logger(logger);
    // Errors are flushed at once, so the error line written on failure reaches the file.
    logger->flush_on(spdlog::level::err);
    logger->set_pattern("|%H:%M:%S %X.%e|%t|%L| %v", spdlog::pattern_time_type::local);
    // Handed over only after level, flush and pattern are set, so no message is written with the
    // defaults.
    log::set(std::move(logger));
}

std::string command_line_for_log(int argc, char** argv) {
    std::string text;
    text.reserve(1024);
    // An option given as "--opt value" marks the next word, which is then hidden or masked instead
    // of being read as an option.
    bool hide_next = false;
    bool mask_next = false;
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        if (hide_next) {
            text += hidden;
            hide_next = false;
        } else if (mask_next) {
            text += mask_host_list(word);
            mask_next = false;
        } else if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
            const auto equals = word.find('=');
            const std::string name =
                word.substr(2, equals == std::string::npos ? equals : equals - 2);
            const log_form form = form_in_log(name);
            if (form == log_form::hidden) {
                if (equals == std::string::npos) {
                    text += word;
                    hide_next = true;
                } else {
                    // Keeps "--name=" and replaces only what follows it.
                    text += word.substr(0, equals + 1);
                    text += hidden;
                }
            } else if (form == log_form::credentials_masked) {
                if (equals == std::string::npos) {
                    text += word;
                    mask_next = true;
                } else {
                    text += word.substr(0, equals + 1);
                    text += mask_host_list(word.substr(equals + 1));
                }
            } else {
                text += word;
            }
        } else {
            text += word;
        }
        // Every word, the last included, is followed by a space.
        text += ' ';
    }
    return text;
}

// Builds the multi-line options text for the log. Optional settings appear only when set. Host and
// token go through for_log, so their option rows decide what is shown.
std::string options_summary(const options_cli& settings) {
    std::string out;
    out.reserve(1024);
    auto line = std::back_inserter(out);
    const connection_settings& connection = settings.connection;
    const scan_settings& scanning = settings.scanning;
    const fingerprint_settings& fingerprinting = scanning.fingerprinting;
    fmt::format_to(line, "action: {}\n", action_name(settings.action()));
    out += "host: ";
    std::vector<std::string> hosts;
    for (const std::string& host : connection.hosts) {
        hosts.push_back(for_log(option_id::host, host));
    }
    append_list(out, hosts);
    out += '\n';
    fmt::format_to(line, "token: {}\n",
                   connection.token ? for_log(option_id::token, *connection.token) : "(not set)");
    fmt::format_to(line, "threads: {}\n", scanning.threads);
    fmt::format_to(line, "config: {}\n", settings.config_path.value_or(""));
    // The config line shows any path given; "config path" is added only when a configuration was
    // also read.
    if (settings.config != nullptr && settings.config_path) {
        fmt::format_to(line, "config path: {}\n", *settings.config_path);
    }
    if (!scanning.strip_tags.empty()) {
        out += "strip-tags: ";
        append_list(out, scanning.strip_tags);
        out += '\n';
    }
    if (settings.cmd_hide_nomatch)
        fmt::format_to(line, "hide-nomatch: {}\n", *settings.cmd_hide_nomatch);
    // The proxy host may be given as "user:password@host".
    if (connection.proxy_url) {
        fmt::format_to(line, "proxy-url: {}\n",
                       text_utils::mask_url_credentials(*connection.proxy_url));
    }
    if (connection.proxy_credentials) out += "proxy-auth: enabled\n";
    fmt::format_to(line, "limit: {}\n", scanning.query.match_limit);
    fmt::format_to(line, "sensitivity: {}\n", scanning.query.sensitivity);
    if (settings.cmd_fields) fmt::format_to(line, "fields: {}\n", *settings.cmd_fields);
    fmt::format_to(line, "full-file-only: {}\n", fingerprinting.full_file_only);
    fmt::format_to(line, "max-file-length: {}\n",
                   static_cast<std::uint64_t>(fingerprinting.max_file_length));
    fmt::format_to(line, "pretty: {}\n", scanning.output.pretty);
    fmt::format_to(line, "symlinks: {}\n", fingerprinting.follow_symlinks);
    fmt::format_to(line, "retry: {}\n", connection.attempts);
    fmt::format_to(line, "skip-binaries: {}\n", fingerprinting.skip_binaries);
    fmt::format_to(line, "marker: {}\n", scanning.marker);
    // Excluded directories are listed before patterns, each on an indented line.
    if (!scanning.excludes.empty()) {
        out += "exclude:\n";
        for (const std::string& dir : scanning.excludes.dirs) {
            fmt::format_to(line, "  directory: {}\n", dir);
        }
        for (const exclude_pattern& pattern : scanning.excludes.patterns) {
            fmt::format_to(line, "  pattern: {}\n", pattern.text);
        }
    }
    return out;
}

}  // namespace korvex
