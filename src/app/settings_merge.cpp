// Combining the command line, the configuration file, the environment and the defaults.
#include "app/settings_merge.h"

#include "app/config_lookup.h"
#include "app/options_cli.h"
#include "app/proxy_settings.h"

#include <cstdlib>
#include <thread>

namespace korvex {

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
        const long from_file = get_cli_integer(*file, "cli_threads", -1);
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
        host_text = get_string_setting(*file, "CLI", "cli_server_host", "");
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
        std::string from_file = get_string_setting(*file, "CLI", "cli_token", "");
        if (!from_file.empty()) token = std::move(from_file);
    }

    std::string tags_text;
    if (cmd_strip_tags) {
        tags_text = *cmd_strip_tags;
    } else if (file != nullptr) {
        tags_text = get_cli_string(*file, "cli_strip_tags", "");
    }
    strip_tags.clear();
    if (cmd_strip_tags || !tags_text.empty()) {
        for (std::string& tag : split_list(tags_text)) {
            if (!tag.empty() && tag[0] != '.') tag.insert(0, ".");
            strip_tags.push_back(std::move(tag));
        }
    }

    if (cmd_sensitivity) {
        sensitivity = *cmd_sensitivity;
    } else if (file != nullptr) {
        sensitivity = static_cast<std::int32_t>(
            get_cli_integer(*file, "cli_sensitivity", default_sensitivity));
    } else {
        sensitivity = default_sensitivity;
    }

    if (cmd_limit) {
        match_limit = *cmd_limit;
    } else if (file != nullptr) {
        match_limit = static_cast<std::int32_t>(
            get_cli_integer(*file, "cli_match_limit", default_match_limit));
    } else {
        match_limit = default_match_limit;
    }

    if (cmd_marker) {
        marker = *cmd_marker;
    } else if (file != nullptr) {
        marker = get_string_setting(*file, "CLI", "cli_snippet_marker", default_marker);
    } else {
        marker = default_marker;
    }

    targets.assign(positional.begin(), positional.end());

    if (cmd_ssl_verify) {
        ssl_verify = *cmd_ssl_verify;
    } else if (file != nullptr) {
        ssl_verify = get_cli_bool(*file, "cli_ssl_verify", default_ssl_verify);
    } else {
        ssl_verify = default_ssl_verify;
    }

    proxy_url = resolve_proxy_url(*this);
    proxy_credentials = resolve_proxy_credentials(*this);
}

}  // namespace korvex
