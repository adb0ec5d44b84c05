// Answers scan requests from the index.
#include "server/matcher.h"

#include "common/form_codec.h"
#include "common/log.h"
#include "fingerprint/payload_decoder.h"
#include "server/cve_feed.h"

#include <fmt/core.h>
#include <openssl/rand.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace korvex::server {

namespace {

// A rule covers a match that it names by artifact, by "author,artifact", or by url.
bool rule_covers(const std::string& rule, const component_info& component) {
    // The url form is tried only when the component has a url, so an empty url never turns an
    // empty rule into a match. For author x and artifact y, the rules "y", "x,y" and the url all
    // cover it.
    return rule == component.artifact || rule == component.author + "," + component.artifact ||
           (!component.url.empty() && rule == component.url);
}

// Strikes for about `percent` scans out of 100. The draw is one random byte reduced modulo 100. A
// percent of 0 or below never strikes, and 100 or more always does. A failed random draw counts as
// no strike, so the scan goes on as usual.
bool chaos_strikes(int percent) {
    if (percent <= 0) return false;
    std::uint8_t draw = 0;
    if (RAND_bytes(&draw, 1) != 1) return false;
    return draw % 100 < static_cast<unsigned>(percent);
}

}  // namespace

// Makes one pass over the list, stretching j while each next number is one more than the last,
// then writes either the lone number or "first-last". For example, {3,4,5,7} gives "3-5,7". An
// empty list gives an empty string.
std::string line_ranges(const std::vector<std::uint32_t>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t j = i;
        while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
        if (!text.empty()) text += ',';
        text += std::to_string(lines[i]);
        if (j > i) text += "-" + std::to_string(lines[j]);
        i = j + 1;
    }
    return text;
}

// Splits the text into lines that keep their '\n', numbering them from 1; a last line without a
// newline still counts. It walks match.lines in step with the text, which works only because the
// numbers ascend.
std::string mark_lines(const std::string& text, const recent_match& match,
                       const std::string& marker) {
    std::string marked;
    // The reserve only sizes the buffer ahead of time. For a full match it assumes 1000 lines, and
    // it affects allocation, not output.
    marked.reserve(text.size() + (match.full ? 1000 : match.lines.size()) * marker.size());
    std::size_t start = 0;
    std::uint32_t line = 1;
    auto next = match.lines.begin();
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        while (next != match.lines.end() && *next < line) ++next;
        if (match.full || (next != match.lines.end() && *next == line)) marked += marker;
        marked.append(text, start, end - start);
        start = end;
        ++line;
    }
    return marked;
}

// A payload that fails to decode becomes an error object instead of an exception. Too many hashes
// throws request_exception. Only after both checks do the chaos roll, the whitelist and score
// lookups, the candidate search and ranking, and rendering take place.
std::string matcher::scan(std::int64_t account, const scan_request& request) {
    txistorra_encoder::fingerprint print;
    std::vector<std::uint64_t> hashes;
    try {
        const crypto::key_material keys(crypto::key_type::fingerprint_key);
        print = txistorra_encoder::decode_payload(request.hashes, keys);
        hashes = txistorra_encoder::snippet_hashes(print);
    } catch (const base_exception& e) {
        return nlohmann::json{{"status", "error"}, {"error", e.what()}}.dump();
    }
    if (hashes.size() > max_hashes_) {
        throw request_exception(
            fmt::format("too many snippet hashes: {} (at most {})", hashes.size(), max_hashes_));
    }
    if (chaos_strikes(request.chaos_percent)) {
        return R"({"match":"failed","reason":"chaos-monkey"})";
    }

    // Clamps the requested match count into 1..max_matches_limit, so 0 becomes 1 and 500 becomes
    // 100.
    const auto limit =
        static_cast<std::size_t>(std::clamp(request.max_matches, 1, max_matches_limit));
    std::optional<whitelist> rules;
    if (request.whitelist) {
        rules = store_.find_whitelist(account, *request.whitelist);
        if (!rules) {
            return nlohmann::json{{"status", "error"},
                                  {"error", "unknown whitelist: " + *request.whitelist}}
                .dump();
        }
    }
    // A component with no stored score for this account ranks with score 0.
    std::map<std::pair<std::string, std::string>, std::int64_t> scores;
    for (const score_entry& entry : store_.scores(account)) {
        scores[{entry.author, entry.artifact}] = entry.score;
    }
    const auto score_of = [&](const component_info& component) {
        const auto found = scores.find({component.author, component.artifact});
        return found == scores.end() ? std::int64_t{0} : found->second;
    };

    // The first 16 bytes of the decoded fingerprint serve as the digest that find_candidates
    // compares with stored files.
    digest16 digest;
    std::copy_n(print.bytes.begin(), 16, digest.begin());
    const auto needed = static_cast<std::size_t>(std::max(request.sensitivity, 1));
    // The candidate pool is four times the answer limit but at least 50: a limit of 10 gives 50,
    // and a limit of 20 gives 80.
    candidate_set found =
        find_candidates(store_, digest, hashes, needed, std::max<std::size_t>(4 * limit, 50));
    const std::unordered_set<std::uint64_t> wanted(hashes.begin(), hashes.end());
    rank_candidates(found, wanted, needed, score_of, limit);
    if (found.files.empty()) return R"({"match":"none"})";
    return render(account, request, found.full, found.files, rules);
}

// Moves each candidate's line list into its recent_match, so the candidates are left without
// lines; that is why `matches` is not const. CVE lists are cached by component id, so several
// files of one component query the feed once.
std::string matcher::render(std::int64_t account, const scan_request& request, bool full,
                            std::vector<candidate>& matches,
                            const std::optional<whitelist>& rules) {
    std::set<std::string> kept_fields;
    if (request.fields) {
        for (const std::string& field : split_commas(*request.fields)) kept_fields.insert(field);
    }
    std::map<std::int64_t, std::vector<cve_record>> vulnerabilities;

    std::string answer;
    for (candidate& c : matches) {
        const stored_file& file = *c.stored;
        const recent_match match{account, file.id, full, std::move(c.lines)};
        const std::string lines = full ? "all" : line_ranges(match.lines);
        // A blind request gets the literal id "blind", and ids_ is never asked to record the
        // match.
        const std::string mid = request.blind ? "blind" : ids_.make(match);

        nlohmann::ordered_json object{
            {"match", full ? "full" : "partial"},
            {"mid", mid},
            {"artifact", file.component.artifact},
            {"license", file.component.license},
            {"url", file.component.url},
            {"author", file.component.author},
            {"version", file.component.version},
            {"size", file.size},
            {"hits", c.hits},
            {"score", c.score},
            {"file", file.path},
            {"file-license", file.license.empty() ? file.component.license : file.license},
            {"lines", lines},
        };
        // Rules are tried in list order, and the first rule that covers the component supplies wid
        // and rid. If none covers it, neither key appears.
        if (rules) {
            for (const whitelist_rule& rule : rules->rules) {
                if (!rule_covers(rule.rule, file.component)) continue;
                object["wid"] = rules->id;
                object["rid"] = rule.id;
                break;
            }
        }
        if (request.security && !file.component.cpe.empty()) {
            auto known = vulnerabilities.find(file.component_id);
            if (known == vulnerabilities.end()) {
                known = vulnerabilities
                            .emplace(file.component_id, cves_for_cpe(store_, file.component.cpe))
                            .first;
            }
            // A component with no known CVEs adds no cve keys at all, rather than empty arrays.
            if (!known->second.empty()) {
                nlohmann::ordered_json ids = nlohmann::ordered_json::array();
                nlohmann::ordered_json info = nlohmann::ordered_json::array();
                for (const cve_record& record : known->second) {
                    ids.push_back(record.id);
                    nlohmann::ordered_json entry{{"id", record.id}, {"severity", record.severity}};
                    if (record.score) entry["score"] = *record.score;
                    entry["description"] = record.description;
                    info.push_back(std::move(entry));
                }
                object["cve"] = std::move(ids);
                object["cve_info"] = std::move(info);
            }
        }
        // Filtering runs after wid, rid and cve keys are added, so those keys can be kept by name.
        // "match" always stays, and field names that match no key are ignored.
        if (request.fields) {
            nlohmann::ordered_json limited;
            for (auto& [key, value] : object.items()) {
                if (key == "match" || kept_fields.count(key) != 0) limited[key] = value;
            }
            object = std::move(limited);
        }
        if (!answer.empty()) answer += '\n';
        // Texts from indexed files need not be valid UTF-8; they are passed on, replaced.
        answer += object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    return answer;
}

}  // namespace korvex::server
