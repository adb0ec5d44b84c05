// How every connection of a run reaches the matching server, resolved once on the main thread
// before any connection opens; connections copy what they use.
#pragma once

#include "web/transfer_guard.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvex {

struct connection_settings {
    // Base URLs; worker k talks to entry k modulo their count.
    std::vector<std::string> hosts;
    // Sent with every request; absent when no source gave one (the actions refuse to run then).
    std::optional<std::string> token;
    // Off only when asked: the peer's certificate and name are then not checked.
    bool ssl_verify = true;
    // A private certificate authority: verification goes on, against its certificates.
    std::optional<std::string> ca_cert;
    std::optional<std::string> ca_path;
    // Seconds a whole request (and its connect) may take; 0 keeps no limit.
    std::int32_t timeout_seconds = 0;
    // "host:port" of the proxy, and "user:password" for it.
    std::optional<std::string> proxy_url;
    std::optional<std::string> proxy_credentials;
    // Attempts per request; a request whose answer passes the size bound is never repeated.
    std::int32_t attempts = 3;
    transfer_limits limits;
    // Log libcurl's own trace of every transfer (sizes only, never bodies or headers).
    bool trace = false;
    // Fail about every second transfer on purpose, to exercise the retries.
    bool simulate_failures = false;
};

}  // namespace korvex
