// Finding and ranking the indexed files a scanned file may come from: whole-file matches by
// digest, else files sharing enough content lines, weighed by the lines that look copied.
#pragma once

#include "server/index_store.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

namespace korvex::server {

// A content hash found in more indexed files than this share of them (and than the floor) says
// nothing about where code came from: a licence header of a whole component, a common idiom.
// Measured with bench/match_quality.sh: over /usr/include/c++/12 scanned against the nlohmann,
// fmt and spdlog headers, content lines alone take the false partial matches from 135 to 0 and
// a cutoff of 20 files alone only to 65; lower floors changed nothing once content lines ruled,
// while every floor below the number of indexed versions of one component would hide copies
// of it. So the floor stays high and the share bites only in large indexes.
inline constexpr double common_hash_share = 0.01;
inline constexpr std::size_t common_hash_floor = 100;

// The number of files a content hash may be found in and still count.
std::size_t common_hash_limit(std::size_t indexed_files);

struct candidate {
    std::int64_t file = 0;
    std::size_t hits = 0;  // distinct shared content hashes; after ranking, those that count
    std::int64_t score = 0;
    std::optional<stored_file> stored;
    std::vector<std::uint32_t> lines;  // matched lines of the indexed file, ascending
};

struct candidate_set {
    bool full = false;  // the files hold the scanned file whole
    std::vector<candidate> files;
    // The scanned file's hashes that may count: indexed on content lines, and not common.
    std::unordered_set<std::uint64_t> evidence;
};

// The files with the scanned file's digest; else the files sharing at least `needed` content
// hashes with it, the `weighed` with most shared hashes loaded for ranking.
candidate_set find_candidates(index_store& store, const digest16& digest,
                              const std::vector<std::uint64_t>& hashes, std::size_t needed,
                              std::size_t weighed);

// The lines of an indexed file that look copied, with `hits` set to the number of distinct
// hashes that count. A content line is shared when its hash is in `evidence`, and counts when
// the content line before or after it in the file is shared too, so lone common lines neither
// mark lines nor add hits. Boilerplate lines (such as "#endif") never count; one whose hash is
// in `wanted` is marked inside a run of counted lines, so a copied block reads as one range.
std::vector<std::uint32_t> copied_lines(const stored_file& file,
                                        const std::unordered_set<std::uint64_t>& wanted,
                                        const std::unordered_set<std::uint64_t>& evidence,
                                        std::size_t& hits);

// Weighs partial candidates by their copied lines (`wanted`: all the scanned file's hashes) and
// drops those below `needed` hits, then
// orders all by hits, the account's score of their component, and file id; keeps `limit`.
void rank_candidates(candidate_set& set, const std::unordered_set<std::uint64_t>& wanted,
                     std::size_t needed,
                     const std::function<std::int64_t(const component_info&)>& score_of,
                     std::size_t limit);

}  // namespace korvex::server
