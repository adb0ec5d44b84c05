// The proxy address and credentials, combined from the command line and the configuration file.
#include "app/proxy_settings.h"

#include "app/config_lookup.h"
#include "app/option_table.h"
#include "app/options_cli.h"
#include "fingerprint/proxy_password.h"

namespace korvex {

namespace {

// The command-line text when given (even empty), else the file's key when not empty.
std::optional<std::string> pick(const std::optional<std::string>& cli, const INIReader* config,
                                option_id id) {
    if (cli) return cli;
    if (config != nullptr) {
        std::string value = get_cli_string(*config, row_of(id).config_key, "");
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

std::string decrypt_checked(const std::string& text) {
    if (text.size() % 32 != 2) {
        throw options_cli::invalid_proxy_settings("invalid size for secure proxy password");
    }
    return decrypt_proxy_password(text);
}

}  // namespace

std::optional<std::string> resolve_proxy_url(const options_cli& settings) {
    const INIReader* config = settings.config.get();
    const auto host = pick(settings.cmd_proxy_host, config, option_id::proxy_host);
    const auto port = pick(settings.cmd_proxy_port, config, option_id::proxy_port);
    if (host && port) return *host + ":" + *port;
    if (!host && !port) return std::nullopt;
    throw options_cli::invalid_proxy_settings("both host and port must be specified");
}

std::optional<std::string> resolve_proxy_credentials(const options_cli& settings) {
    const INIReader* config = settings.config.get();
    const auto user = pick(settings.cmd_proxy_user, config, option_id::proxy_user);

    std::optional<std::string> password;
    if (settings.cmd_proxy_secure_pass) {
        password = decrypt_checked(*settings.cmd_proxy_secure_pass);
    } else if (settings.cmd_proxy_pass) {
        password = settings.cmd_proxy_pass;
    } else if (const auto secure = pick(std::nullopt, config, option_id::proxy_secure_pass)) {
        password = decrypt_checked(*secure);
    } else {
        password = pick(std::nullopt, config, option_id::proxy_pass);
    }

    if (user && password) return *user + ":" + *password;
    if (!user && !password) return std::nullopt;
    throw options_cli::invalid_proxy_settings("both user and pass must be specified");
}

}  // namespace korvex
