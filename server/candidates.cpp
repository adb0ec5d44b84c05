// Finding and ranking the indexed files a scanned file may come from.
#include "server/candidates.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace korvex::server {

// With 5000 indexed files, ceil(0.01 * 5000) = 50 is below the floor, so the limit is 100. With
// 50000 files it is 500.
std::size_t common_hash_limit(std::size_t indexed_files) {
    const auto share =
        static_cast<std::size_t>(std::ceil(common_hash_share * static_cast<double>(indexed_files)));
    return std::max(common_hash_floor, share);
}

candidate_set find_candidates(index_store& store, const digest16& digest,
                              const std::vector<std::uint64_t>& hashes, std::size_t needed,
                              std::size_t weighed) {
    candidate_set set;
    // Whole-file matches first; a file found whole needs no snippet search.
    for (const std::int64_t id : store.files_with_digest(digest)) {
        candidate found{id, 0, 0, store.file(id), {}};
        if (!found.stored) continue;
        std::unordered_set<std::uint64_t> distinct;
        for (const std::uint64_t packed : found.stored->snippets) {
            distinct.insert(snippet_hash_of(packed));
        }
        found.hits = distinct.size();
        set.files.push_back(std::move(found));
        set.full = true;
    }
    // Any whole-file match returns before the snippet search. A scanned file with no hashes yields
    // no partial candidates either.
    if (set.full || hashes.empty()) return set;

    // Sorting lets std::unique remove duplicates, so each hash is asked of the store once.
    std::vector<std::uint64_t> distinct(hashes);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::unordered_map<std::int64_t, std::size_t> hits;
    // hits counts the rows returned for each file. The limit keeps hashes found in too many files
    // out of both hits and evidence.
    for (const snippet_row& row :
         store.content_rows(distinct, common_hash_limit(store.file_count()))) {
        ++hits[row.file];
        set.evidence.insert(row.hash);
    }
    for (const auto& [file, count] : hits) {
        if (count >= needed) set.files.push_back({file, count, 0, std::nullopt, {}});
    }
    // Only the files with the most shared hashes are read and weighed.
    std::sort(set.files.begin(), set.files.end(), [](const candidate& a, const candidate& b) {
        // Ties are broken by file id, so the cut to `weighed` is the same on every run.
        return a.hits != b.hits ? a.hits > b.hits : a.file < b.file;
    });
    if (set.files.size() > weighed) set.files.resize(weighed);
    std::vector<std::int64_t> ids;
    ids.reserve(set.files.size());
    for (const candidate& c : set.files) ids.push_back(c.file);
    std::unordered_map<std::int64_t, stored_file> read;
    // Only the kept ids are loaded, in one call. Candidates the store does not return stay without
    // `stored` and are removed just below.
    for (stored_file& file : store.files(ids)) {
        const std::int64_t id = file.id;
        read.emplace(id, std::move(file));
    }
    for (candidate& c : set.files) {
        const auto found = read.find(c.file);
        if (found != read.end()) c.stored = std::move(found->second);
    }
    set.files.erase(std::remove_if(set.files.begin(), set.files.end(),
                                   [](const candidate& c) { return !c.stored; }),
                    set.files.end());
    return set;
}

std::vector<std::uint32_t> copied_lines(const stored_file& file,
                                        const std::unordered_set<std::uint64_t>& wanted,
                                        const std::unordered_set<std::uint64_t>& evidence,
                                        std::size_t& hits) {
    const std::vector<std::uint64_t>& snippets = file.snippets;
    const std::size_t n = snippets.size();
    // A line past the end of the content flags counts as content, so a file with no flags treats
    // every line as content.
    const auto content = [&](std::size_t j) { return j >= file.content.size() || file.content[j]; };
    std::vector<bool> shared(n);
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t hash = snippet_hash_of(snippets[j]);
        // Content lines are shared only through `evidence` (indexed on content, not common).
        // Boilerplate lines are shared through `wanted`, the scanned file's hashes.
        shared[j] = (content(j) ? evidence : wanted).count(hash) != 0;
    }

    // Whether each content line counts: shared, next to a shared content line.
    std::vector<bool> counts(n);
    std::size_t previous = n;  // the last content line before j, or none
    for (std::size_t j = 0; j < n; ++j) {
        if (!content(j)) continue;
        if (shared[j] && previous != n && shared[previous]) counts[j] = counts[previous] = true;
        previous = j;
    }

    std::vector<std::uint32_t> lines;
    std::unordered_set<std::uint64_t> counted;
    // A shared boilerplate line is marked when the content lines on both sides of it count.
    std::vector<bool> counted_before(n);
    bool last_counted = false;
    // counted_before[j] tells whether the nearest content line at or before j counts.
    for (std::size_t j = 0; j < n; ++j) {
        if (content(j)) last_counted = counts[j];
        counted_before[j] = last_counted;
    }
    bool next_counted = false;
    // Walking backwards, next_counted holds whether the nearest content line after j counts. A
    // shared boilerplate line is therefore added only between two counted content lines.
    for (std::size_t j = n; j-- > 0;) {
        if (content(j)) {
            next_counted = counts[j];
            if (counts[j]) {
                lines.push_back(snippet_line_of(snippets[j]));
                counted.insert(snippet_hash_of(snippets[j]));
            }
        } else if (shared[j] && next_counted && counted_before[j]) {
            lines.push_back(snippet_line_of(snippets[j]));
        }
    }
    // Several snippets may carry the same line, so lines are sorted and deduplicated.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    // hits counts distinct hashes of counted lines, not lines: a line copied three times adds one
    // hit.
    hits = counted.size();
    return lines;
}

void rank_candidates(candidate_set& set, const std::unordered_set<std::uint64_t>& wanted,
                     std::size_t needed,
                     const std::function<std::int64_t(const component_info&)>& score_of,
                     std::size_t limit) {
    std::vector<candidate>& files = set.files;
    for (candidate& c : files) {
        // Every candidate here has `stored` set by find_candidates. Whole-file sets keep their
        // earlier hits and get no lines.
        if (!set.full) c.lines = copied_lines(*c.stored, wanted, set.evidence, c.hits);
        c.score = score_of(c.stored->component);
    }
    if (!set.full) {
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [&](const candidate& c) { return c.hits < needed; }),
                    files.end());
    }
    std::sort(files.begin(), files.end(), [](const candidate& a, const candidate& b) {
        if (a.hits != b.hits) return a.hits > b.hits;
        if (a.score != b.score) return a.score > b.score;
        return a.file < b.file;
    });
    // Example: hits 9 and 9 with scores 2 and 5 put the score-5 file first; equal hits and scores
    // fall back to the lower file id.
    if (files.size() > limit) files.resize(limit);
}

}  // namespace korvex::server
