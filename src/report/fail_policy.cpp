// Parsing the exit-policy rules and testing a scan's results against them.
#include "report/fail_policy.h"

#include <fnmatch.h>

#include <algorithm>

namespace korvex::report {

namespace {

// Only spaces and tabs are removed, at both ends; an all-blank text gives an empty string.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // Example: "  mit " gives first 2 and last 4, so substr(2, 3) yields "mit".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Splits at every separator and trims each part, keeping empty parts: "a,,b" gives "a", "", "b";
// the last part runs to the end, since npos minus start reaches past it.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(trimmed(text.substr(start, end - start)));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

const std::string rule_list_hint =
    " (rules: failure, match, full, partial, license=PATTERNS, cve=SEVERITY)";

// Plain names must match exactly; the two valued rules need "=", so "license" alone is reported as
// an unknown rule.
fail_rule parse_rule(const std::string& text) {
    static const std::pair<const char*, rule_kind> plain[] = {
        {"failure", rule_kind::failure},
        {"match", rule_kind::match},
        {"full", rule_kind::full},
        {"partial", rule_kind::partial},
    };
    for (const auto& [name, kind] : plain) {
        if (text == name) return {kind, text, {}, severity_level::none};
    }
    const std::size_t equals = text.find('=');
    const std::string name = trimmed(text.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : trimmed(text.substr(equals + 1));
    // Example: "license=GPL-*|AGPL-*" gives two patterns, while "license=" or "license=MIT|" fails
    // on an empty pattern.
    if (name == "license" && equals != std::string::npos) {
        fail_rule rule{rule_kind::license, text, {}, severity_level::none};
        for (std::string& pattern : split(value, '|')) {
            if (pattern.empty()) {
                throw fail_rule_error("empty licence pattern in rule \"" + text + "\"");
            }
            rule.patterns.push_back(std::move(pattern));
        }
        return rule;
    }
    if (name == "cve" && equals != std::string::npos) {
        const auto level = severity_named(value);
        // A name that severity_named rejects, or that maps to unknown, is refused, so a cve rule
        // always holds a known level.
        if (!level || *level == severity_level::unknown) {
            throw fail_rule_error("unknown severity \"" + value + "\" in rule \"" + text +
                                  "\" (none, low, medium, high or critical)");
        }
        return {rule_kind::cve, text, {}, *level};
    }
    throw fail_rule_error("unknown rule \"" + text + "\"" + rule_list_hint);
}

// True when any identifier of the licence text matches any pattern; an empty licence gives no
// identifiers and never matches.
bool glob_matches(const std::vector<std::string>& patterns, const std::string& licence) {
    for (const std::string& id : license_identifiers(licence)) {
        for (const std::string& pattern : patterns) {
            // SPDX identifiers compare without regard to case.
            if (fnmatch(pattern.c_str(), id.c_str(), FNM_CASEFOLD) == 0) return true;
        }
    }
    return false;
}

// True when any record of the match reaches the lowest level; a match with no records never meets
// a cve rule.
bool vulnerable(const file_match& match, severity_level lowest) {
    return std::any_of(match.vulnerabilities.begin(), match.vulnerabilities.end(),
                       [&](const vulnerability& record) {
                           const severity_level level = severity_of(record);
                           // A record of no known level is at least "none", nothing more.
                           if (level == severity_level::unknown) {
                               return lowest == severity_level::none;
                           }
                           return level >= lowest;
                       });
}

bool match_meets(const fail_rule& rule, const file_match& match) {
    // The cve test comes before the whitelist test; moved after it, whitelisted vulnerabilities
    // would stop counting.
    if (rule.kind == rule_kind::cve) return vulnerable(match, rule.severity);
    if (match.whitelisted) return false;
    switch (rule.kind) {
        case rule_kind::match:
            return true;
        case rule_kind::full:
            return match.kind == match_kind::full;
        case rule_kind::partial:
            return match.kind == match_kind::partial;
        case rule_kind::license:
            // The component licence and the file licence are tested separately, and either one
            // meets the rule.
            return glob_matches(rule.patterns, match.license) ||
                   glob_matches(rule.patterns, match.file_license);
        // failure and cve never get here: file_meets handles failure and the test above handles
        // cve.
        default:
            return false;
    }
}

bool file_meets(const fail_rule& rule, const scanned_file& file, const scan_results& results) {
    // failure looks only at the file's state, whatever its matches; every other rule needs at
    // least one of the file's matches to meet it.
    if (rule.kind == rule_kind::failure) return file.state == file_state::failed;
    // file.matches holds indexes into results.matches().
    return std::any_of(file.matches.begin(), file.matches.end(), [&](std::size_t index) {
        return match_meets(rule, results.matches()[index]);
    });
}

}  // namespace

std::vector<fail_rule> parse_fail_rules(const std::string& text) {
    std::vector<fail_rule> rules;
    // A blank text gives no rules, but a text of commas alone fails on its empty rules.
    if (trimmed(text).empty()) return rules;
    // A licence pattern holds no comma, so every comma ends a rule.
    for (const std::string& part : split(text, ',')) {
        // Example: "match, ,full" fails on the blank middle rule, and so does a trailing comma.
        if (part.empty()) throw fail_rule_error("empty rule in \"" + text + "\"" + rule_list_hint);
        rules.push_back(parse_rule(part));
    }
    return rules;
}

std::vector<rule_breach> evaluate_rules(const std::vector<fail_rule>& rules,
                                        const scan_results& results) {
    std::vector<rule_breach> breaches;
    for (const fail_rule& rule : rules) {
        // Each rule is tested against every file; a rule that no file meets is left out of the
        // result.
        rule_breach breach{rule.text, {}};
        for (const scanned_file& file : results.files()) {
            if (file_meets(rule, file, results)) breach.files.push_back(file.path);
        }
        if (breach.files.empty()) continue;
        // Workers finish files in no fixed order; sorted, two runs name them alike.
        std::sort(breach.files.begin(), breach.files.end());
        breaches.push_back(std::move(breach));
    }
    return breaches;
}

// Splits at blanks, parentheses, commas, semicolons and slashes, and drops AND, OR and WITH in all
// upper or all lower case only; "MIT OR (GPL-2.0-only WITH Classpath-exception-2.0)" gives MIT,
// GPL-2.0-only and Classpath-exception-2.0.
std::vector<std::string> license_identifiers(const std::string& text) {
    std::vector<std::string> ids;
    std::string word;
    const auto flush = [&] {
        if (!word.empty() && word != "AND" && word != "OR" && word != "WITH" && word != "and" &&
            word != "or" && word != "with") {
            ids.push_back(word);
        }
        word.clear();
    };
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '(' || c == ')' || c == ',' || c == ';' || c == '/') {
            flush();
        } else {
            word += c;
        }
    }
    // This last flush keeps a word that ends the text with no separator after it.
    flush();
    return ids;
}

}  // namespace korvex::report
