// Counting a scan's results for the summary and writing it as text or JSON.
#include "report/summary.h"

#include "common/text_utils.h"

#include <fmt/core.h>

#include <map>

namespace korvex::report {

namespace {

using nlohmann::ordered_json;
using text_utils::terminal_safe;

// The order used for both the text and the JSON: most severe first, unknown last, the reverse of
// the enum's rising order except for unknown.
constexpr severity_level severity_order[] = {severity_level::critical, severity_level::high,
                                             severity_level::medium,   severity_level::low,
                                             severity_level::none,     severity_level::unknown};

// source points into the scan_results, so a tally must not outlive input.results.
struct component_counts {
    const component* source = nullptr;
    std::size_t full = 0;
    std::size_t partial = 0;
    std::size_t whitelisted = 0;
};

// Everything the two forms show, counted once.
struct tally {
    std::size_t files = 0;
    std::size_t fingerprinted = 0;
    std::size_t skipped = 0;
    std::size_t failed = 0;
    std::map<std::string, std::size_t> skipped_by_reason;
    std::map<std::string, std::size_t> failed_by_reason;
    // Sums of the components' match counts, so a file with matches of two components adds to both.
    std::size_t full = 0;
    std::size_t partial = 0;
    // Counts files with at least one match, however many matches they have.
    std::size_t files_with_matches = 0;
    std::vector<component_counts> components;
    // Only levels that occur have a key.
    std::map<severity_level, std::size_t> vulnerabilities;
    double elapsed = 0;
    double files_per_second = 0;
};

// Counts in one pass over the files and one over the components in sorted order. fingerprinted is
// counted whatever the state, and answered files have no count of their own. The speed is zero
// when no positive time was given.
tally count(const summary_input& input) {
    const scan_results& results = input.results;
    tally t;
    t.files = results.files().size();
    for (const scanned_file& file : results.files()) {
        if (file.fingerprinted) ++t.fingerprinted;
        if (file.state == file_state::skipped) {
            ++t.skipped;
            ++t.skipped_by_reason[file.reason];
        } else if (file.state == file_state::failed) {
            ++t.failed;
            ++t.failed_by_reason[file.reason];
        }
        if (!file.matches.empty()) ++t.files_with_matches;
    }
    for (const component* source : components_in_order(results)) {
        const component& c = *source;
        component_counts counts{&c, 0, 0, 0};
        for (const std::size_t index : c.matches) {
            const file_match& match = results.matches()[index];
            // The conditional picks which counter to increment.
            ++(match.kind == match_kind::full ? counts.full : counts.partial);
            // Whitelisted matches also stay in the full and partial counts.
            if (match.whitelisted) ++counts.whitelisted;
        }
        t.full += counts.full;
        t.partial += counts.partial;
        t.components.push_back(counts);
        // Each component's records are distinct by id, but the same id under two components is
        // counted twice.
        for (const vulnerability& record : c.vulnerabilities)
            ++t.vulnerabilities[severity_of(record)];
    }
    t.elapsed = input.elapsed_seconds;
    // For example, 1200 files in 8.0 s give 150 files/s.
    t.files_per_second = t.elapsed > 0 ? static_cast<double>(t.files) / t.elapsed : 0;
    return t;
}

// Ordered by the map, by reason text: {"binary": 3, "too small": 12} gives "3 binary, 12 too
// small".
std::string reasons_text(const std::map<std::string, std::size_t>& reasons) {
    std::string text;
    for (const auto& [reason, n] : reasons) {
        text += fmt::format("{}{} {}", text.empty() ? "" : ", ", n, terminal_safe(reason));
    }
    return text;
}

// Reads "artifact version by author", dropping an empty version or author and putting "(unnamed)"
// for an empty artifact.
std::string component_name(const component& c) {
    std::string name = c.artifact.empty() ? "(unnamed)" : c.artifact;
    if (!c.version.empty()) name += " " + c.version;
    if (!c.author.empty()) name += " by " + c.author;
    return terminal_safe(name);
}

// With no licence the text is "licence unknown".
std::string licences_text(const component& c) {
    std::string text;
    for (const std::string& licence : c.licenses) text += (text.empty() ? "" : ", ") + licence;
    return text.empty() ? "licence unknown" : terminal_safe(text);
}

// The reasons are used as keys as they stand, without terminal_safe, in map order.
ordered_json reasons_json(const std::map<std::string, std::size_t>& reasons) {
    ordered_json object = ordered_json::object();
    for (const auto& [reason, n] : reasons) object[reason] = n;
    return object;
}

}  // namespace

// Writes the file counts, the skip and failure reasons only when nonzero, the match totals, and
// one line per component. Then come the vulnerabilities, the time, and each met rule with at most
// listed_files of its files.
std::string summary_text(const summary_input& input, std::size_t listed_files) {
    const tally t = count(input);
    std::string text = "Scan summary:\n";
    text += fmt::format("  files: {} in all, {} fingerprinted, {} skipped, {} failed\n", t.files,
                        t.fingerprinted, t.skipped, t.failed);
    if (t.skipped != 0) text += "  skipped: " + reasons_text(t.skipped_by_reason) + "\n";
    if (t.failed != 0) text += "  failed: " + reasons_text(t.failed_by_reason) + "\n";
    text += fmt::format("  matches: {} full, {} partial, in {} files\n", t.full, t.partial,
                        t.files_with_matches);
    for (const component_counts& c : t.components) {
        text += fmt::format(
            "    {} ({}): {} full, {} partial{}\n", component_name(*c.source),
            licences_text(*c.source), c.full, c.partial,
            c.whitelisted != 0 ? fmt::format(", {} whitelisted", c.whitelisted) : std::string());
    }
    // Levels with no records are left out, so the line may read "2 critical, 5 high".
    if (!t.vulnerabilities.empty()) {
        std::string counts;
        for (const severity_level level : severity_order) {
            const auto found = t.vulnerabilities.find(level);
            if (found == t.vulnerabilities.end()) continue;
            counts += fmt::format("{}{} {}", counts.empty() ? "" : ", ", found->second,
                                  severity_name(level));
        }
        text += "  vulnerabilities: " + counts + "\n";
    }
    // Both figures are rounded to one decimal.
    text += fmt::format("  time: {:.1f} s, {:.1f} files/s\n", t.elapsed, t.files_per_second);
    for (const rule_breach& breach : input.breaches) {
        text += fmt::format("  fail-on rule \"{}\" met by {} file{}:\n", terminal_safe(breach.rule),
                            breach.files.size(), breach.files.size() == 1 ? "" : "s");
        // With 13 files and listed_files at 10, ten names are written, then "and 3 more". With
        // listed_files at 0, only that last line is written.
        for (std::size_t i = 0; i < breach.files.size() && i < listed_files; ++i) {
            text += "    " + terminal_safe(breach.files[i]) + "\n";
        }
        if (breach.files.size() > listed_files) {
            text += fmt::format("    and {} more\n", breach.files.size() - listed_files);
        }
    }
    return text;
}

// Names, licences and rule files are written as they stand. Unlike the text form, every severity
// has a key, with zero when absent.
nlohmann::ordered_json summary_json(const summary_input& input) {
    const tally t = count(input);
    ordered_json components = ordered_json::array();
    for (const component_counts& c : t.components) {
        components.push_back({{"artifact", c.source->artifact},
                              {"version", c.source->version},
                              {"author", c.source->author},
                              {"licenses", c.source->licenses},
                              {"full", c.full},
                              {"partial", c.partial},
                              {"whitelisted", c.whitelisted}});
    }
    ordered_json vulnerabilities = ordered_json::object();
    // Keys follow severity_order, so the JSON object lists critical first whatever occurred.
    for (const severity_level level : severity_order) {
        const auto found = t.vulnerabilities.find(level);
        vulnerabilities[severity_name(level)] =
            found == t.vulnerabilities.end() ? 0 : found->second;
    }
    ordered_json met = ordered_json::array();
    for (const rule_breach& breach : input.breaches) {
        met.push_back({{"rule", breach.rule}, {"files", breach.files}});
    }
    // Every key is always present, whatever the counts; fail_on_met is an empty array when no rule
    // was met.
    return {{"files",
             {{"total", t.files},
              {"fingerprinted", t.fingerprinted},
              {"skipped", t.skipped},
              {"failed", t.failed},
              {"skipped_by_reason", reasons_json(t.skipped_by_reason)},
              {"failed_by_reason", reasons_json(t.failed_by_reason)}}},
            {"matches",
             {{"full", t.full},
              {"partial", t.partial},
              {"files_with_matches", t.files_with_matches},
              {"components", components}}},
            {"vulnerabilities", vulnerabilities},
            {"elapsed_seconds", t.elapsed},
            {"files_per_second", t.files_per_second},
            {"fail_on_met", met}};
}

}  // namespace korvex::report
