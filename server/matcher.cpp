// Answers scan requests from the index.
#include "server/matcher.h"

#include "common/form_codec.h"
#include "common/log.h"
#include "fingerprint/payload_decoder.h"
#include "server/cve_feed.h"

#include <openssl/rand.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace korvex::server {

namespace {

struct candidate {
    std::int64_t file = 0;
    std::size_t hits = 0;
    std::int64_t score = 0;
    std::optional<stored_file> stored;
    std::vector<std::uint32_t> lines;  // matched lines of the indexed file, ascending
};

// The lines of an indexed file that look copied: a snippet hash the scanned file shares counts
// only next to another shared one, so lone common lines ("} else {", "public:", comment
// openers) neither mark lines nor add hits. `hits` becomes the number of distinct hashes that
// count.
std::vector<std::uint32_t> copied_lines(const std::vector<std::uint64_t>& snippets,
                                        const std::unordered_set<std::uint64_t>& wanted,
                                        std::size_t& hits) {
    std::vector<bool> shared(snippets.size());
    for (std::size_t j = 0; j < snippets.size(); ++j) {
        shared[j] = wanted.count(snippet_hash_of(snippets[j])) != 0;
    }
    std::vector<std::uint32_t> lines;
    std::unordered_set<std::uint64_t> counted;
    for (std::size_t j = 0; j < snippets.size(); ++j) {
        if (!shared[j]) continue;
        const bool neighbour =
            (j > 0 && shared[j - 1]) || (j + 1 < snippets.size() && shared[j + 1]);
        if (!neighbour) continue;
        lines.push_back(snippet_line_of(snippets[j]));
        counted.insert(snippet_hash_of(snippets[j]));
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    hits = counted.size();
    return lines;
}

// A rule covers a match that it names by artifact, by "author,artifact", or by url.
bool rule_covers(const std::string& rule, const component_info& component) {
    return rule == component.artifact || rule == component.author + "," + component.artifact ||
           (!component.url.empty() && rule == component.url);
}

bool chaos_strikes(int percent) {
    if (percent <= 0) return false;
    std::uint8_t draw = 0;
    if (RAND_bytes(&draw, 1) != 1) return false;
    return draw % 100 < static_cast<unsigned>(percent);
}

}  // namespace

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

std::string mark_lines(const std::string& text, const recent_match& match,
                       const std::string& marker) {
    std::string marked;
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
    if (chaos_strikes(request.chaos_percent)) {
        return R"({"match":"failed","reason":"chaos-monkey"})";
    }

    const int limit = std::clamp(request.max_matches, 1, max_matches_limit);
    std::optional<whitelist> rules;
    if (request.whitelist) {
        rules = store_.find_whitelist(account, *request.whitelist);
        if (!rules) {
            return nlohmann::json{{"status", "error"},
                                  {"error", "unknown whitelist: " + *request.whitelist}}
                .dump();
        }
    }
    std::map<std::pair<std::string, std::string>, std::int64_t> scores;
    for (const score_entry& entry : store_.scores(account)) {
        scores[{entry.author, entry.artifact}] = entry.score;
    }
    const auto score_of = [&](const component_info& component) {
        const auto found = scores.find({component.author, component.artifact});
        return found == scores.end() ? 0 : found->second;
    };

    digest16 digest;
    std::copy_n(print.bytes.begin(), 16, digest.begin());
    const std::unordered_set<std::uint64_t> wanted(hashes.begin(), hashes.end());

    // Whole-file matches first; a file found whole needs no snippet search.
    std::vector<candidate> candidates;
    bool full = false;
    for (const std::int64_t id : store_.files_with_digest(digest)) {
        candidate found{id, 0, 0, store_.file(id), {}};
        if (!found.stored) continue;
        std::unordered_set<std::uint64_t> distinct;
        for (const std::uint64_t packed : found.stored->snippets) {
            distinct.insert(snippet_hash_of(packed));
        }
        found.hits = distinct.size();
        found.score = score_of(found.stored->component);
        candidates.push_back(std::move(found));
        full = true;
    }
    const std::size_t needed = static_cast<std::size_t>(std::max(request.sensitivity, 1));
    if (!full && !hashes.empty()) {
        std::unordered_map<std::int64_t, std::size_t> hits;
        for (const std::uint64_t hash : wanted) {
            const auto files = store_.files_with_hash(hash, common_hash_limit + 1);
            if (files.size() > common_hash_limit) continue;
            for (const std::int64_t file : files) ++hits[file];
        }
        for (const auto& [file, count] : hits) {
            if (count >= needed) candidates.push_back({file, count, 0, std::nullopt, {}});
        }
        // Only the files with the most shared hashes are read and weighed.
        std::sort(candidates.begin(), candidates.end(), [](const candidate& a, const candidate& b) {
            return a.hits != b.hits ? a.hits > b.hits : a.file < b.file;
        });
        const std::size_t weighed = std::max<std::size_t>(4 * limit, 50);
        if (candidates.size() > weighed) candidates.resize(weighed);
        for (candidate& c : candidates) {
            c.stored = store_.file(c.file);
            if (!c.stored) continue;
            c.lines = copied_lines(c.stored->snippets, wanted, c.hits);
            c.score = score_of(c.stored->component);
        }
        candidates.erase(
            std::remove_if(candidates.begin(), candidates.end(),
                           [&](const candidate& c) { return !c.stored || c.hits < needed; }),
            candidates.end());
    }
    std::sort(candidates.begin(), candidates.end(), [](const candidate& a, const candidate& b) {
        if (a.hits != b.hits) return a.hits > b.hits;
        if (a.score != b.score) return a.score > b.score;
        return a.file < b.file;
    });
    if (candidates.size() > static_cast<std::size_t>(limit)) candidates.resize(limit);
    if (candidates.empty()) return R"({"match":"none"})";

    std::set<std::string> kept_fields;
    if (request.fields) {
        for (const std::string& field : split_commas(*request.fields)) kept_fields.insert(field);
    }
    std::map<std::int64_t, std::vector<cve_record>> vulnerabilities;

    std::string answer;
    for (candidate& c : candidates) {
        const stored_file& file = *c.stored;
        recent_match match{account, file.id, full, std::move(c.lines)};
        const std::string lines = full ? "all" : line_ranges(match.lines);
        const std::string mid = request.blind ? "blind" : cache_.put(std::move(match));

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
