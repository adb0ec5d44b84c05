// Answers scan requests: decodes the payload, finds full and partial matches in the index, ranks
// them, applies whitelists, field lists and vulnerability data, and records each match for the
// mirror request. One matcher per thread; the match cache is shared.
#pragma once

#include "common/base_exception.h"
#include "server/index_store.h"
#include "server/match_cache.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvex::server {

// A scan request whose fields make no sense; answered as an error object.
class request_exception : public base_exception {
  public:
    explicit request_exception(const std::string& message) : base_exception(message) {}
};

struct scan_request {
    std::string hashes;
    int max_matches = 10;
    int sensitivity = 6;
    std::optional<std::string> whitelist;
    bool security = false;
    std::optional<std::string> fields;
    bool blind = false;     // keep nothing for a later mirror request
    int chaos_percent = 0;  // share of scans answered as failed, to exercise retries
};

// Snippet hashes found in more files than this say nothing about where code came from
// (include guards, "return 0", closing lines) and are left out of partial matching.
inline constexpr std::size_t common_hash_limit = 1000;
inline constexpr int max_matches_limit = 100;

class matcher {
  public:
    matcher(index_store& store, match_cache& cache) : store_(store), cache_(cache) {}

    // The answer text: one JSON object per line, or exactly {"match":"none"}; a payload that
    // does not decode gives {"status":"error","error":...}.
    std::string scan(std::int64_t account, const scan_request& request);

  private:
    index_store& store_;
    match_cache& cache_;
};

// The file text with `marker` in front of every matched line (every line for a full match).
std::string mark_lines(const std::string& text, const recent_match& match,
                       const std::string& marker);

// "3-7,12,20-24" for ascending line numbers.
std::string line_ranges(const std::vector<std::uint32_t>& lines);

}  // namespace korvex::server
