// The exit policy: rules that a scan's results can meet, and the files that meet each of them.
// Pure functions of their arguments.
#pragma once

#include "common/base_exception.h"
#include "report/scan_results.h"

#include <string>
#include <vector>

namespace korvex::report {

enum class rule_kind { failure, match, full, partial, license, cve };

struct fail_rule {
    rule_kind kind = rule_kind::failure;
    std::string text;                   // the rule as written, to name it in the summary
    std::vector<std::string> patterns;  // license: shell globs over SPDX identifiers
    severity_level severity = severity_level::none;  // cve: the lowest level that counts
};

class fail_rule_error : public base_exception {
  public:
    using base_exception::base_exception;
};

// Parses comma-separated rules: failure, match, full, partial, license=P1|P2 (globs, compared
// without regard to case as SPDX identifiers are), cve=SEVERITY (none, low, medium, high,
// critical). Blanks around rules are ignored; an empty list is no rule. Raises fail_rule_error.
std::vector<fail_rule> parse_fail_rules(const std::string& text);

// A rule that the results met, with the files that met it sorted by path.
struct rule_breach {
    std::string rule;
    std::vector<std::string> files;
};

// The rules the results meet, in the order of `rules`. Matches that a whitelist covers are
// accepted: they meet no match, full, partial or license rule; their vulnerabilities still count.
std::vector<rule_breach> evaluate_rules(const std::vector<fail_rule>& rules,
                                        const scan_results& results);

// The SPDX identifiers named in a licence text: an expression ("MIT OR (GPL-2.0-only WITH
// Classpath-exception-2.0)") or a list separated by commas, semicolons or slashes.
std::vector<std::string> license_identifiers(const std::string& text);

}  // namespace korvex::report
