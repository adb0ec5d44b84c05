// What the server is asked about every payload of a run beyond the payload itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvex {

struct scan_query {
    // Matches reported per file at most.
    std::int32_t match_limit = 10;
    // Matching lines a snippet needs at least.
    std::int32_t sensitivity = 6;
    // The server-side list of components to leave out of the answers.
    std::optional<std::string> whitelist;
    // Ask for known vulnerabilities of each match.
    bool security = false;
    // The answer's members, comma-separated, when not all.
    std::optional<std::string> fields;
    // Ask the server not to keep what it was sent.
    bool blind = false;
    // A failure the server is asked to simulate, for tests of the client.
    std::optional<std::string> chaos_monkey;
};

}  // namespace korvex
