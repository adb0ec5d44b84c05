// Combining the command line, the configuration file, the environment and the defaults.
#include "app/settings_merge.h"

#include "app/config_lookup.h"
#include "app/option_table.h"
#include "app/options_cli.h"
#include "app/proxy_settings.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace korvex {

namespace {

const char* key(option_id id) {
    return row_of(id).config_key;
}

// The command-line number when given, else the file's key, else the table's default.
std::int32_t resolve_int32(const std::optional<std::int32_t>& given, const INIReader* file,
                           option_id id) {
    const long fallback = static_cast<long>(default_integer(id));
    if (given) return *given;
    return static_cast<std::int32_t>(file != nullptr ? get_cli_integer(*file, key(id), fallback)
                                                     : fallback);
}

// The command-line flag when given, else the file's boolean key, else the table's default.
bool resolve_bool(const std::optional<bool>& given, const INIReader* file, option_id id) {
    if (given) return *given;
    const bool fallback = default_flag(id);
    return file != nullptr ? get_cli_bool(*file, key(id), fallback) : fallback;
}

// Options that only the command line sets: the given value, else the table's default.
template <typename Number>
Number given_or_default(const std::optional<Number>& given, option_id id) {
    return given.value_or(static_cast<Number>(default_integer(id)));
}

}  // namespace

std::uint64_t automatic_thread_count(unsigned hardware_threads) {
    if (hardware_threads == 0) return 1;
    const std::uint32_t doubled = 2U * hardware_threads;
    return doubled > 8 ? 8 : doubled;
}

void options_cli::merge_settings() {
    const INIReader* file = config.get();

    // 0 from any source asks for the automatic count: zero workers would scan nothing.
    std::int64_t requested = 0;
    if (cmd_threads) {
        requested = *cmd_threads;
    } else if (file != nullptr) {
        const long from_file = get_cli_integer(*file, key(option_id::threads), -1);
        if (from_file != -1) requested = from_file;
    }
    scanning.threads = requested != 0 ? static_cast<std::uint64_t>(requested)
                                      : automatic_thread_count(std::thread::hardware_concurrency());

    // The environment wins over the command line for the host list and the token, even when empty.
    std::string host_text;
    if (const char* env = std::getenv("KORVEX_CLI_HOST")) {
        host_text = env;
    } else if (cmd_host) {
        host_text = *cmd_host;
    } else if (file != nullptr) {
        host_text = get_string_setting(*file, "CLI", key(option_id::host), "");
    }
    std::vector<std::string>& hosts = connection.hosts;
    hosts.clear();
    for (std::string& host : split_list(host_text)) {
        if (!host.empty()) hosts.push_back(std::move(host));
    }

    std::optional<std::string>& token = connection.token;
    token.reset();
    if (const char* env = std::getenv("KORVEX_CLI_TOKEN")) {
        token = env;
    } else if (cmd_token) {
        token = cmd_token;
    } else if (file != nullptr) {
        std::string from_file = get_string_setting(*file, "CLI", key(option_id::token), "");
        if (!from_file.empty()) token = std::move(from_file);
    }

    std::string tags_text;
    if (cmd_strip_tags) {
        tags_text = *cmd_strip_tags;
    } else if (file != nullptr) {
        tags_text = get_cli_string(*file, key(option_id::strip_tags), "");
    }
    std::vector<std::string>& strip_tags = scanning.strip_tags;
    strip_tags.clear();
    if (cmd_strip_tags || !tags_text.empty()) {
        for (std::string& tag : split_list(tags_text)) {
            if (!tag.empty() && tag[0] != '.') tag.insert(0, ".");
            strip_tags.push_back(std::move(tag));
        }
    }

    scanning.query.sensitivity = resolve_int32(cmd_sensitivity, file, option_id::sensitivity);
    scanning.query.match_limit = resolve_int32(cmd_limit, file, option_id::limit);

    const char* const default_marker = row_of(option_id::marker).default_value;
    std::string& marker = scanning.marker;
    if (cmd_marker) {
        marker = *cmd_marker;
    } else if (file != nullptr) {
        marker = get_string_setting(*file, "CLI", key(option_id::marker), default_marker);
    } else {
        marker = default_marker;
    }

    targets.assign(positional.begin(), positional.end());

    connection.ssl_verify = resolve_bool(cmd_ssl_verify, file, option_id::ssl_verify);

    fingerprint_settings& fingerprinting = scanning.fingerprinting;
    fingerprinting.max_file_length = resolve_int32(cmd_max_file, file, option_id::max_file);
    fingerprinting.follow_symlinks = resolve_bool(cmd_follow_symlinks, file, option_id::symlinks);
    fingerprinting.skip_binaries = resolve_bool(cmd_skip_binaries, file, option_id::skip_binaries);
    fingerprinting.full_file_only =
        resolve_bool(cmd_full_file_only, file, option_id::full_file_only);

    scanning.grep = cmd_grep.value_or(false);
    scanning.output.pretty = resolve_bool(cmd_pretty, file, option_id::pretty);
    scanning.output.hide_nomatch = resolve_bool(cmd_hide_nomatch, file, option_id::hide_nomatch);
    scanning.output.local_records = local_mode();

    scan_query& query = scanning.query;
    query.whitelist = cmd_whitelist;
    query.security = cmd_security.value_or(false);
    query.fields = cmd_fields;
    query.blind = cmd_blind.value_or(false);
    query.chaos_monkey = cmd_chaos_monkey;

    connection.attempts = given_or_default(cmd_retry, option_id::retry);
    connection.limits.max_answer =
        static_cast<std::size_t>(given_or_default(cmd_max_answer, option_id::max_answer));
    connection.limits.stall_time =
        std::chrono::seconds(given_or_default(cmd_stall_time, option_id::stall_time));
    connection.trace = debug();
    connection.simulate_failures = cmd_network_failures.value_or(false);

    const auto text_setting = [file](const std::optional<std::string>& given, option_id id) {
        if (given) return given;
        const std::string from_file =
            file != nullptr ? get_cli_string(*file, key(id), "") : std::string();
        return from_file.empty() ? std::nullopt : std::optional<std::string>(from_file);
    };
    fail_on = text_setting(cmd_fail_on, option_id::fail_on).value_or("");
    connection.ca_cert = text_setting(cmd_ca_cert, option_id::ca_cert);
    connection.ca_path = text_setting(cmd_ca_path, option_id::ca_path);
    connection.timeout_seconds = resolve_int32(cmd_timeout, file, option_id::timeout);

    connection.proxy_url = resolve_proxy_url(*this);
    connection.proxy_credentials = resolve_proxy_credentials(*this);
}

}  // namespace korvex
