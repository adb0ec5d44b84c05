// The scan and mirror requests, and the --mirror action.
#pragma once

#include "web/connection_settings.h"
#include "web/scan_query.h"

#include <string>

namespace korvex {

class result_writer;
class web;

// The server's JSON verdict on one payload text; the answer has passed check_json_response.
std::string request_scan(web& connection, const scan_query& query, const std::string& hashes);
// The matched source text for a match id, each matched line opened by `marker`.
std::string request_mirror(web& connection, const std::string& id, const std::string& marker);
// Prints the source text of match `id` through `out`, its control characters made visible.
void run_action_mirror(const connection_settings& settings, const std::string& marker,
                       result_writer& out, const std::string& id);

}  // namespace korvex
