// The model of a scan's results, read from the answers as the server sends them.
#include "report/scan_results.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <tuple>

namespace korvex::report {

namespace {

using nlohmann::json;

// A string as it is, a number in its JSON form (2 gives "2", 1.5 gives "1.5"); a missing, null,
// boolean, array or object member gives an empty string.
std::string text_member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end()) return {};
    if (found->is_string()) return found->get<std::string>();
    // Some servers send numbers where ours sends text (a version "2" for instance).
    if (found->is_number()) return found->dump();
    return {};
}

// Integers as they are; other numbers truncated toward zero (3.9 gives 3); strings through
// std::stoll, which reads a leading number ("12abc" gives 12) and throws on text with none or out
// of range, both mapped to 0.
std::int64_t number_member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end()) return 0;
    if (found->is_number_integer()) return found->get<std::int64_t>();
    if (found->is_number()) return static_cast<std::int64_t>(found->get<double>());
    if (found->is_string()) {
        try {
            return std::stoll(found->get<std::string>());
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

// Entries that are not objects or lack an id are skipped; score is kept only when it is a JSON
// number.
std::vector<vulnerability> vulnerabilities_of(const json& object) {
    std::vector<vulnerability> found;
    const auto info = object.find("cve_info");
    if (info != object.end() && info->is_array()) {
        for (const json& entry : *info) {
            if (!entry.is_object()) continue;
            vulnerability record{text_member(entry, "id"), text_member(entry, "severity"),
                                 std::nullopt, text_member(entry, "description")};
            if (record.id.empty()) continue;
            const auto score = entry.find("score");
            if (score != entry.end() && score->is_number()) record.score = score->get<double>();
            found.push_back(std::move(record));
        }
    }
    // A server that sends only the identifiers still names the vulnerabilities.
    const auto ids = object.find("cve");
    // The plain cve list is read only when cve_info gave no record, so a server sending both is
    // not counted twice.
    if (found.empty() && ids != object.end() && ids->is_array()) {
        for (const json& id : *ids) {
            if (id.is_string()) found.push_back({id.get<std::string>(), {}, std::nullopt, {}});
        }
    }
    return found;
}

file_match match_of(const std::string& path, const json& object, match_kind kind) {
    file_match match;
    match.path = path;
    match.kind = kind;
    match.artifact = text_member(object, "artifact");
    match.version = text_member(object, "version");
    match.author = text_member(object, "author");
    match.url = text_member(object, "url");
    match.license = text_member(object, "license");
    match.file_license = text_member(object, "file-license");
    match.matched_file = text_member(object, "file");
    match.lines = text_member(object, "lines");
    match.matched = text_member(object, "matched");
    match.hits = number_member(object, "hits");
    // whitelisted depends only on a wid member being present, whatever its value.
    match.whitelisted = object.contains("wid");
    match.vulnerabilities = vulnerabilities_of(object);
    return match;
}

// Reads one answer object; returns false when it is not an object at all.
bool read_object(const std::string& path, const json& object, answer_reading& reading) {
    if (!object.is_object()) return false;
    // An object with no recognised state still counts as read. The last failing object wins: match
    // failed with reason x gives "failed: x"; status error without a match state gives "server
    // error" plus any error text.
    const std::string state = text_member(object, "match");
    if (state == "full" || state == "partial") {
        reading.matches.push_back(
            match_of(path, object, state == "full" ? match_kind::full : match_kind::partial));
    } else if (state == "failed") {
        const std::string reason = text_member(object, "reason");
        reading.failure = reason.empty() ? "failed" : "failed: " + reason;
    } else if (state.empty() && text_member(object, "status") == "error") {
        const std::string error = text_member(object, "error");
        reading.failure = error.empty() ? "server error" : "server error: " + error;
    }
    return true;
}

bool read_value(const std::string& path, const json& value, answer_reading& reading) {
    if (!value.is_array()) return read_object(path, value, reading);
    bool any = false;
    // read_object comes before || so every element is read even after one succeeds; the array
    // counts as read when any element is an object.
    for (const json& element : value) any = read_object(path, element, reading) || any;
    return any;
}

}  // namespace

answer_reading read_answer(const std::string& path, const std::string& answer) {
    answer_reading reading;
    // One value (an object, or an array even over several lines), else one object per line.
    const json whole = json::parse(answer, nullptr, false);
    bool any = !whole.is_discarded() && read_value(path, whole, reading);
    std::size_t start = 0;
    while (whole.is_discarded() && start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        if (end == std::string::npos) end = answer.size();
        const std::string line = answer.substr(start, end - start);
        start = end + 1;
        // Blank lines are skipped and lines that do not parse are ignored; an answer from which no
        // object was read fails as a whole.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        const json value = json::parse(line, nullptr, false);
        if (!value.is_discarded()) any = read_value(path, value, reading) || any;
    }
    if (!any) reading.failure = "invalid response";
    return reading;
}

std::optional<severity_level> severity_named(const std::string& name) {
    // Matched without regard to case; moderate is a second name for medium.
    static const std::pair<const char*, severity_level> names[] = {
        {"none", severity_level::none},       {"low", severity_level::low},
        {"medium", severity_level::medium},   {"moderate", severity_level::medium},
        {"high", severity_level::high},       {"critical", severity_level::critical},
        {"unknown", severity_level::unknown},
    };
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [text, level] : names) {
        if (lower == text) return level;
    }
    return std::nullopt;
}

const char* severity_name(severity_level level) {
    switch (level) {
        case severity_level::none:
            return "none";
        case severity_level::low:
            return "low";
        case severity_level::medium:
            return "medium";
        case severity_level::high:
            return "high";
        case severity_level::critical:
            return "critical";
        case severity_level::unknown:
            break;
    }
    return "unknown";
}

// A recognised name other than unknown wins over the score: "Moderate" with score 9.8 is medium.
// Otherwise the score decides, 7.5 giving high and 0.0 or less none; with neither, unknown.
severity_level severity_of(const vulnerability& record) {
    const auto named = severity_named(record.severity);
    if (named && *named != severity_level::unknown) return *named;
    if (!record.score) return severity_level::unknown;
    // The CVSS v3 bands.
    const double score = *record.score;
    if (score >= 9.0) return severity_level::critical;
    if (score >= 7.0) return severity_level::high;
    if (score >= 4.0) return severity_level::medium;
    if (score > 0.0) return severity_level::low;
    return severity_level::none;
}

// The answer is parsed before the lock, so workers parse in parallel and hold mutex_ only to
// append. An unreadable answer turns an answered file into a failed one with the reader's reason;
// any matches read are still recorded.
void scan_results::add(const file_event& event) {
    scanned_file file{event.path, event.state, event.reason,        event.md5,
                      event.sha1, event.size,  event.fingerprinted, {}};
    answer_reading reading;
    if (event.state == file_state::answered && !event.answer.empty()) {
        reading = read_answer(event.path, event.answer);
        if (reading.failure) {
            file.state = file_state::failed;
            file.reason = *reading.failure;
        }
    }

    const std::lock_guard<std::mutex> lock(mutex_);
    for (file_match& match : reading.matches) {
        // A match's index is its future position in matches_, pushed at the end of this iteration;
        // the file and its component both hold it.
        const std::size_t index = matches_.size();
        file.matches.push_back(index);
        // The first match of an author, artifact and version creates the component; later ones add
        // to it, keeping the first non-empty url, each licence text once and each vulnerability id
        // once, its first record kept.
        const auto key = std::make_tuple(match.author, match.artifact, match.version);
        auto [slot, added] = component_index_.emplace(key, components_.size());
        if (added) {
            components_.push_back(
                {match.artifact, match.version, match.author, match.url, {}, {}, {}});
        }
        component& owner = components_[slot->second];
        owner.matches.push_back(index);
        if (owner.url.empty()) owner.url = match.url;
        if (!match.license.empty() && std::find(owner.licenses.begin(), owner.licenses.end(),
                                                match.license) == owner.licenses.end()) {
            owner.licenses.push_back(match.license);
        }
        for (const vulnerability& record : match.vulnerabilities) {
            const bool known =
                std::any_of(owner.vulnerabilities.begin(), owner.vulnerabilities.end(),
                            [&](const vulnerability& seen) { return seen.id == record.id; });
            if (!known) owner.vulnerabilities.push_back(record);
        }
        matches_.push_back(std::move(match));
    }
    // Files are appended under the same lock, so a file's index follows the order in which add
    // calls took it.
    files_.push_back(std::move(file));
}

void scan_results::set_digests(std::size_t index, std::string md5, std::string sha1,
                               std::uint64_t size) {
    // at() throws std::out_of_range for a bad index. No lock is taken; add_digests calls this from
    // finish(), after the workers have stopped.
    scanned_file& file = files_.at(index);
    file.md5 = std::move(md5);
    file.sha1 = std::move(sha1);
    file.size = size;
}

std::vector<const component*> components_in_order(const scan_results& results) {
    std::vector<const component*> order;
    for (const component& c : results.components()) order.push_back(&c);
    // Ordered by artifact, version, then author; the stable sort keeps any ties in order of
    // arrival. The pointers stay valid only while results is unchanged.
    std::stable_sort(order.begin(), order.end(), [](const component* a, const component* b) {
        return std::tie(a->artifact, a->version, a->author) <
               std::tie(b->artifact, b->version, b->author);
    });
    return order;
}

std::vector<std::size_t> matches_in_order(const component& c, const scan_results& results) {
    std::vector<std::size_t> order = c.matches;
    // Sorts a copy of the component's match indices by file path; matches of the same path keep
    // their order of arrival.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return results.matches()[a].path < results.matches()[b].path;
    });
    return order;
}

}  // namespace korvex::report
