// The --test-route action: the stations a request passes, and the time it took.
#include "diag/test_route.h"

#include "common/log.h"
#include "common/text_utils.h"
#include "common/version.h"
#include "common/visible_text.h"
#include "web/web.h"

#include <fmt/core.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace korvex {

namespace {

std::int64_t wall_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string local_host_name() {
    // A longer name than the buffer may come back unterminated or as an error, so read generously
    // and keep the 63 characters a host name may have.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return std::string(name).substr(0, 63);
}

// A station's text as the terminal may show it: the server chose it, so its control characters
// are written out, not acted on.
std::string shown(const nlohmann::json& station, const char* key) {
    std::string text = station.at(key).get<std::string>();
    visible_text::show_controls_in_plain_text(text);
    return text;
}

// The host entry is shown to the user, who may have written a password into it.
void print_not_supported(const connection_settings& settings) {
    const std::string host = settings.hosts.empty() ? std::string() : settings.hosts.front();
    fmt::print("test-route not supported on {}\n", text_utils::mask_url_credentials(host));
}

void print_route(const connection_settings& settings, const std::string& answer, double seconds) {
    if (answer.size() <= 1 || answer.front() != '[') {
        print_not_supported(settings);
        return;
    }
    const nlohmann::json stations = nlohmann::json::parse(answer);
    if (stations.empty() ||
        (stations.size() == 1 && stations.at(0).at("app").get<std::string>() == "unsupported")) {
        print_not_supported(settings);
        return;
    }

    fmt::print("  {:>2}. {:<15} {:<23} {}\n", 0, "cli", local_host_name(), version_banner());
    int number = 0;
    // The server lists the stations from the far end back towards the client.
    for (auto station = stations.crbegin(); station != stations.crend(); ++station) {
        ++number;
        const std::string app = shown(*station, "app");
        if (app == "unsupported") {
            fmt::print("  {:>2}. route broken, remote host does not support this feature\n",
                       number);
            continue;
        }
        const std::string host = shown(*station, "host");
        const std::string version = shown(*station, "version");
        const auto mode = station->find("mode");
        if (mode != station->end() && !mode->is_null()) {
            fmt::print("  {:>2}. {:<15} {:<23} {} (mode: {})\n", number, app, host, version,
                       shown(*station, "mode"));
        } else {
            fmt::print("  {:>2}. {:<15} {:<23} {}\n", number, app, host, version);
        }
    }
    fmt::print("\nTest-route completed in {:g} seconds\n", seconds);
}

}  // namespace

void run_action_test_route(const connection_settings& settings) {
    const std::unique_ptr<web> connection = make_web(settings);
    const std::int64_t t0 = wall_clock_ns();
    LOG_INFO("request test_route, url : {}, token: {}",
             text_utils::mask_url_credentials(connection->base_url),
             text_utils::mask_token(connection->token));
    const std::string body = fmt::format("token={}&test-route=1", connection->token);
    const std::string answer = check_json_response(connection->post(connection->base_url, body));
    const std::int64_t t1 = wall_clock_ns();
    LOG_INFO("test_route json: {}", visible_text::escaped_json_copy(answer));

    try {
        print_route(settings, answer, static_cast<double>(t1 - t0) / 1e9);
    } catch (const std::exception& e) {
        LOG_ERROR("unexpected test-route exception: {}", e.what());
        fmt::print("unexpected test-route exception: {}\n", e.what());
    }
    std::fflush(stdout);
}

}  // namespace korvex
