// Known vulnerabilities from the NVD JSON 2.0 feed, and CPE matching.
#include "server/cve_feed.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace korvex::server {

namespace {

// Example: "cpe:2.3:a:Vendor:Prod:1.0" gives "cpe", "2.3", "a", "vendor", "prod", "1.0". Escaped
// pairs are kept as written and not lowercased. An empty name gives one empty part.
std::vector<std::string> cpe_parts(std::string_view name) {
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // "\:" is a quoted colon inside a part.
        if (name[i] == '\\' && i + 1 < name.size()) {
            part += name[i];
            part += name[++i];
        } else if (name[i] == ':') {
            parts.push_back(std::move(part));
            part.clear();
        } else {
            part += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        }
    }
    parts.push_back(std::move(part));
    return parts;
}

// An empty part is not a number, so it is compared as text.
bool is_number(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// Because the loop runs while start <= size, "1.2-rc1" gives "1", "2", "rc1", a trailing separator
// adds an empty last part, and an empty version gives one empty part.
std::vector<std::string_view> split_version(std::string_view version) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= version.size()) {
        std::size_t end = version.find_first_of(".-_+", start);
        if (end == std::string_view::npos) end = version.size();
        parts.push_back(version.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A missing key or a non-string value reads as an empty string, the same as an absent field.
std::string string_or_empty(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void import_entry(index_store& store, const nlohmann::json& entry, import_counts& counts) {
    const auto cve = entry.find("cve");
    if (cve == entry.end() || !cve->is_object() || string_or_empty(*cve, "id").empty()) {
        throw cve_feed_exception("an entry without \"cve\".\"id\"");
    }
    cve_record record;
    record.id = string_or_empty(*cve, "id");
    for (const auto& text : cve->value("descriptions", nlohmann::json::array())) {
        // The last English description wins. Without one, the first non-empty description of any
        // language stays.
        if (string_or_empty(text, "lang") == "en" || record.description.empty()) {
            record.description = string_or_empty(text, "value");
        }
    }
    const auto metrics = cve->value("metrics", nlohmann::json::object());
    const auto v31 = metrics.value("cvssMetricV31", nlohmann::json::array());
    // Only the first CVSS v3.1 metric is read; without one, score and severity keep their
    // defaults.
    if (v31.is_array() && !v31.empty()) {
        const auto data = v31[0].value("cvssData", nlohmann::json::object());
        const auto score = data.find("baseScore");
        if (score != data.end() && score->is_number()) record.score = score->get<double>();
        record.severity = string_or_empty(data, "baseSeverity");
    }
    std::vector<cpe_criterion> criteria;
    for (const auto& configuration : cve->value("configurations", nlohmann::json::array())) {
        for (const auto& node : configuration.value("nodes", nlohmann::json::array())) {
            for (const auto& match : node.value("cpeMatch", nlohmann::json::array())) {
                // Criteria not marked vulnerable are dropped. A "vulnerable" value that is not
                // boolean makes nlohmann throw, and import_cve_feed reports that error under the
                // entry's id.
                if (!match.value("vulnerable", false)) continue;
                cpe_criterion c{string_or_empty(match, "criteria"),
                                string_or_empty(match, "versionStartIncluding"),
                                string_or_empty(match, "versionStartExcluding"),
                                string_or_empty(match, "versionEndIncluding"),
                                string_or_empty(match, "versionEndExcluding")};
                if (!c.criteria.empty()) criteria.push_back(std::move(c));
            }
        }
    }
    store.put_cve(record, criteria);
    ++counts.vulnerabilities;
    counts.criteria += criteria.size();
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
    const auto left = split_version(a);
    const auto right = split_version(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        // A missing part counts as "0", so "1.2" equals "1.2.0".
        const std::string_view x = i < left.size() ? left[i] : std::string_view("0");
        const std::string_view y = i < right.size() ? right[i] : std::string_view("0");
        if (is_number(x) && is_number(y)) {
            // Leading zeros are stripped, then the longer digit string is larger: "010" against
            // "9" becomes "10" against "9", so the result is 1. Numbers of any length compare
            // without overflow.
            const std::string_view xs = x.substr(std::min(x.find_first_not_of('0'), x.size()));
            const std::string_view ys = y.substr(std::min(y.find_first_not_of('0'), y.size()));
            if (xs.size() != ys.size()) return xs.size() < ys.size() ? -1 : 1;
            if (xs != ys) return xs < ys ? -1 : 1;
        } else if (x != y) {
            // Other parts compare bytewise, so "10" sorts before "rc1" because '1' comes before
            // 'r'.
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

bool cpe_matches(const cpe_criterion& criterion, std::string_view name) {
    const auto wanted = cpe_parts(criterion.criteria);
    const auto given = cpe_parts(name);
    // Parts are lowercased, so a name starting with "CPE" is accepted too.
    if (given.size() < 2 || given[0] != "cpe") return false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const std::string& w = wanted[i];
        // Criterion parts beyond the name's own count as matched; name parts beyond the
        // criterion's are not checked.
        const std::string given_part = i < given.size() ? given[i] : "*";
        if (w == "*" || given_part == "*" || w == given_part) continue;
        return false;
    }
    // A range applies to a criterion whose version is open; a name without a version falls
    // inside every range.
    const std::string version = given.size() > 5 ? given[5] : "*";
    if (version == "*" || version == "-") return true;
    // Example: start_including "1.0" and end_excluding "2.0" accept "1.9.9". They reject "2.0.0",
    // which compares equal to "2.0".
    if (!criterion.start_including.empty() &&
        compare_versions(version, criterion.start_including) < 0)
        return false;
    if (!criterion.start_excluding.empty() &&
        compare_versions(version, criterion.start_excluding) <= 0)
        return false;
    if (!criterion.end_including.empty() && compare_versions(version, criterion.end_including) > 0)
        return false;
    if (!criterion.end_excluding.empty() && compare_versions(version, criterion.end_excluding) >= 0)
        return false;
    return true;
}

std::vector<cve_record> cves_for_cpe(index_store& store, std::string_view name) {
    const auto parts = cpe_parts(name);
    std::vector<cve_record> found;
    // Index 4 is the product, the key of the store lookup. A name without a product, or with "*",
    // finds nothing.
    if (parts.size() < 5 || parts[0] != "cpe" || parts[4].empty() || parts[4] == "*") return found;
    for (auto& [record, criterion] : store.cves_for_product(parts[4])) {
        // Once a record has matched, further rows of that record are skipped when they directly
        // follow it.
        if (!found.empty() && found.back().id == record.id) continue;
        if (cpe_matches(criterion, name)) found.push_back(std::move(record));
    }
    return found;
}

import_counts import_cve_feed(index_store& store, std::string_view feed_json) {
    nlohmann::json feed;
    // Parse errors become cve_feed_exception carrying the parser's message.
    try {
        feed = nlohmann::json::parse(feed_json);
    } catch (const nlohmann::json::exception& e) {
        throw cve_feed_exception(e.what());
    }
    const auto list = feed.find("vulnerabilities");
    if (!feed.is_object() || list == feed.end() || !list->is_array()) {
        throw cve_feed_exception("no \"vulnerabilities\" array");
    }
    import_counts counts;
    // commit is reached only after every entry is imported. The first failing entry throws out of
    // the loop without committing.
    index_transaction transaction(store);
    for (const auto& entry : *list) {
        try {
            import_entry(store, entry, counts);
        } catch (const nlohmann::json::exception& e) {
            // The id is read again with checks, because the failure may come from any field of a
            // malformed entry.
            const std::string id =
                entry.is_object() && entry.contains("cve") && entry["cve"].is_object()
                    ? string_or_empty(entry["cve"], "id")
                    : std::string();
            throw cve_feed_exception((id.empty() ? "an entry" : id) + ": " + e.what());
        }
    }
    transaction.commit();
    return counts;
}

}  // namespace korvex::server
