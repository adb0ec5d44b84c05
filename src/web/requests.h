// The scan and mirror requests, and the --mirror action.
#pragma once

#include <string>

namespace korvex {

class options_cli;
class web;

// The server's JSON verdict on one payload text; the answer has passed check_json_response.
std::string request_scan(web& connection, const std::string& hashes);
// The matched source text for a match id.
std::string request_mirror(web& connection, const std::string& id);
void run_action_mirror(const options_cli& settings, const std::string& id);

}  // namespace korvex
