// The CycloneDX 1.6 JSON bill of materials: one component per matched artifact and version, with
// the scanned files as evidence of it, and the vulnerabilities the answers reported.
#include "report/sbom.h"

#include <fmt/core.h>

#include <algorithm>
#include <map>

namespace korvex::report {

namespace {

using nlohmann::ordered_json;

// One licence that is_license_expression accepts goes in as an expression; otherwise each licence,
// a single one included, becomes a named licence.
ordered_json licenses_of(const component& c) {
    ordered_json list = ordered_json::array();
    // The format takes one expression alone, or any number of named licences.
    if (c.licenses.size() == 1 && is_license_expression(c.licenses[0])) {
        list.push_back({{"expression", c.licenses[0]}});
        return list;
    }
    for (const std::string& licence : c.licenses) {
        list.push_back({{"license", {{"name", licence}}}});
    }
    return list;
}

std::string occurrence_context(const file_match& match) {
    std::string text = match.kind == match_kind::full ? "whole file" : "snippet";
    if (!match.matched_file.empty()) {
        // Whole-file matches, and snippets whose lines are empty or "all", name only the matched
        // file.
        text += match.kind == match_kind::full || match.lines.empty() || match.lines == "all"
                    ? " " + match.matched_file
                    : ", lines " + match.lines + " of " + match.matched_file;
    }
    if (match.kind == match_kind::partial && match.hits > 0) {
        text += fmt::format(" ({} hits)", match.hits);
    }
    if (!match.file_license.empty()) text += ", file licence " + match.file_license;
    return text;
}

ordered_json evidence_of(const component& c, const scan_results& results,
                         const std::optional<std::string>& purl) {
    // -1 means no match of that kind was seen; a method is emitted only for a value of 0 or more.
    double full = -1;
    double partial = -1;
    ordered_json occurrences = ordered_json::array();
    // Each match of the component, in the order matches_in_order gives, adds one occurrence and
    // raises the best confidence of its kind.
    for (const std::size_t index : matches_in_order(c, results)) {
        const file_match& match = results.matches()[index];
        double& best = match.kind == match_kind::full ? full : partial;
        best = std::max(best, match_confidence(match));
        occurrences.push_back(
            {{"location", match.path}, {"additionalContext", occurrence_context(match)}});
    }
    ordered_json methods = ordered_json::array();
    if (full >= 0) methods.push_back({{"technique", "hash-comparison"}, {"confidence", full}});
    if (partial >= 0) {
        methods.push_back({{"technique", "source-code-analysis"}, {"confidence", partial}});
    }
    // The identity field is the purl when one was derived, else the name, at the best confidence
    // over both kinds.
    ordered_json identity = {{"field", purl ? "purl" : "name"},
                             {"confidence", std::max(full, partial)}};
    if (purl) identity["concludedValue"] = *purl;
    identity["methods"] = methods;
    return {{"identity", ordered_json::array({identity})}, {"occurrences", occurrences}};
}

ordered_json component_json(const component& c, const std::string& ref,
                            const scan_results& results) {
    ordered_json object = {{"type", "library"}, {"bom-ref", ref}};
    if (!c.author.empty()) {
        object["supplier"] = {{"name", c.author}};
        object["authors"] = ordered_json::array({{{"name", c.author}}});
    }
    // A component with no artifact is still listed, under the name "unknown".
    object["name"] = c.artifact.empty() ? "unknown" : c.artifact;
    if (!c.version.empty()) object["version"] = c.version;
    if (!c.licenses.empty()) object["licenses"] = licenses_of(c);
    // The purl comes from the url and version; when one is derived, the url becomes a vcs
    // reference, otherwise a website.
    const auto purl = package_url(c.url, c.version);
    if (purl) object["purl"] = *purl;
    if (!c.url.empty()) {
        object["externalReferences"] =
            ordered_json::array({{{"type", purl ? "vcs" : "website"}, {"url", c.url}}});
    }
    object["evidence"] = evidence_of(c, results, purl);
    return object;
}

// One entry per vulnerability, naming every component it affects.
ordered_json vulnerabilities_json(const scan_results& results) {
    ordered_json list = ordered_json::array();
    // by_id maps a vulnerability id to its index in list, so an id reported by several components
    // gets one entry with several affects refs.
    std::map<std::string, std::size_t> by_id;
    const auto order = components_in_order(results);
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Refs come from the same components_in_order positions that cyclonedx_document uses, so
        // component-N here names the same component there.
        const std::string ref = fmt::format("component-{}", i + 1);
        for (const vulnerability& record : order[i]->vulnerabilities) {
            // emplace keeps the first index for a known id; only a new id builds an entry, so
            // severity, score and description come from the first record seen.
            auto [slot, added] = by_id.emplace(record.id, list.size());
            if (added) {
                // Vulnerabilities are numbered from 1 in order of first appearance.
                ordered_json entry = {{"bom-ref", fmt::format("vulnerability-{}", list.size() + 1)},
                                      {"id", record.id}};
                ordered_json rating = {{"severity", severity_name(severity_of(record))}};
                if (record.score) rating["score"] = *record.score;
                entry["ratings"] = ordered_json::array({rating});
                if (!record.description.empty()) entry["description"] = record.description;
                entry["affects"] = ordered_json::array();
                list.push_back(std::move(entry));
            }
            // Every record adds the component's ref, including the record that created the entry.
            list[slot->second]["affects"].push_back({{"ref", ref}});
        }
    }
    return list;
}

}  // namespace

nlohmann::ordered_json cyclonedx_document(const scan_results& results,
                                          const sbom_context& context) {
    ordered_json tool = {
        {"type", "application"}, {"name", context.tool_name}, {"version", context.tool_version}};
    // ordered_json keeps keys in insertion order, so the fields appear in the order written here.
    ordered_json document = {
        {"bomFormat", "CycloneDX"},
        {"specVersion", "1.6"},
        {"serialNumber", "urn:uuid:" + context.uuid},
        {"version", 1},
        {"metadata",
         {{"timestamp", context.timestamp},
          {"tools", {{"components", ordered_json::array({tool})}}},
          {"component",
           {{"type", "application"}, {"bom-ref", "project"}, {"name", context.project_name}}}}},
    };
    ordered_json components = ordered_json::array();
    // Component refs are the 1-based positions in components_in_order.
    const auto order = components_in_order(results);
    for (std::size_t i = 0; i < order.size(); ++i) {
        components.push_back(
            component_json(*order[i], fmt::format("component-{}", i + 1), results));
    }
    document["components"] = std::move(components);
    ordered_json vulnerabilities = vulnerabilities_json(results);
    // The vulnerabilities key is left out when no component reported any.
    if (!vulnerabilities.empty()) document["vulnerabilities"] = std::move(vulnerabilities);
    return document;
}

}  // namespace korvex::report
