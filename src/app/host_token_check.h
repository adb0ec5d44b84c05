// The check every server action passes first: at least one host and a well-formed token.
#pragma once

namespace korvex {

class options_cli;

// Returns when the settings hold a host and a valid token; otherwise writes the reason to standard
// error and ends the process at once with status 1.
void require_host_and_token(const options_cli& settings);

}  // namespace korvex
