// The summary of a scan: counts of files by outcome and reason, matches per component,
// vulnerabilities by severity, the time taken and the exit-policy rules that were met; as text
// for standard error and as JSON. Pure functions of their arguments.
#pragma once

#include "report/fail_policy.h"
#include "report/scan_results.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace korvex::report {

struct summary_input {
    const scan_results& results;
    double elapsed_seconds = 0;
    const std::vector<rule_breach>& breaches;
};

// The summary as lines of text, each ending in a line feed. At most `listed_files` files are
// named per met rule; the JSON form names them all.
std::string summary_text(const summary_input& input, std::size_t listed_files = 10);

nlohmann::ordered_json summary_json(const summary_input& input);

}  // namespace korvex::report
