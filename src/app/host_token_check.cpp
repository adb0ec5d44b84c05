// The check every server action passes first: at least one host and a well-formed token.
#include "app/host_token_check.h"

#include "app/options_cli.h"
#include "common/token_rule.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>

namespace korvex {

namespace {

[[noreturn]] void fail(const char* message) {
    fmt::print(stderr, "{}", message);
    std::exit(1);
}

}  // namespace

void require_host_and_token(const options_cli& settings) {
    if (settings.connection.hosts.empty())
        fail("no host provided (either in config file or on command line)\n");
    if (!settings.connection.token)
        fail("no token provided (either in config file or on command line)\n");
    if (!is_valid_token(*settings.connection.token)) fail("invalid token\n");
}

}  // namespace korvex
