// Combining the command line, the configuration file, the environment and the defaults.
#include "app/settings_merge.h"

#include "app/config_lookup.h"
#include "app/option_table.h"
#include "app/options_cli.h"
#include "app/proxy_settings.h"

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
    threads = requested != 0 ? static_cast<std::uint64_t>(requested)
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
    hosts.clear();
    for (std::string& host : split_list(host_text)) {
        if (!host.empty()) hosts.push_back(std::move(host));
    }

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
    strip_tags.clear();
    if (cmd_strip_tags || !tags_text.empty()) {
        for (std::string& tag : split_list(tags_text)) {
            if (!tag.empty() && tag[0] != '.') tag.insert(0, ".");
            strip_tags.push_back(std::move(tag));
        }
    }

    sensitivity = resolve_int32(cmd_sensitivity, file, option_id::sensitivity);
    match_limit = resolve_int32(cmd_limit, file, option_id::limit);

    const char* const default_marker = row_of(option_id::marker).default_value;
    if (cmd_marker) {
        marker = *cmd_marker;
    } else if (file != nullptr) {
        marker = get_string_setting(*file, "CLI", key(option_id::marker), default_marker);
    } else {
        marker = default_marker;
    }

    targets.assign(positional.begin(), positional.end());

    if (cmd_ssl_verify) {
        ssl_verify = *cmd_ssl_verify;
    } else if (file != nullptr) {
        ssl_verify =
            get_cli_bool(*file, key(option_id::ssl_verify), default_flag(option_id::ssl_verify));
    } else {
        ssl_verify = default_flag(option_id::ssl_verify);
    }

    fingerprinting.max_file_length = max_file_length();
    fingerprinting.follow_symlinks = follow_symlinks();
    fingerprinting.skip_binaries = skip_binaries();
    fingerprinting.full_file_only = full_file_only();

    const auto text_setting = [file](const std::optional<std::string>& given, option_id id) {
        if (given) return given;
        const std::string from_file =
            file != nullptr ? get_cli_string(*file, key(id), "") : std::string();
        return from_file.empty() ? std::nullopt : std::optional<std::string>(from_file);
    };
    fail_on = text_setting(cmd_fail_on, option_id::fail_on).value_or("");
    ca_cert = text_setting(cmd_ca_cert, option_id::ca_cert);
    ca_path = text_setting(cmd_ca_path, option_id::ca_path);
    timeout_seconds = resolve_int32(cmd_timeout, file, option_id::timeout);

    proxy_url = resolve_proxy_url(*this);
    proxy_credentials = resolve_proxy_credentials(*this);
}

}  // namespace korvex
