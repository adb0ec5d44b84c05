// Answers scan requests: decodes the payload, finds and ranks candidates (candidates.h), and
// renders the matches with whitelists, field lists and vulnerability data, recording each for the
// mirror request in its match id. One matcher per thread; match ids may be shared.
#pragma once

#include "common/base_exception.h"
#include "server/candidates.h"
#include "server/index_store.h"
#include "server/match_id.h"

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

inline constexpr int max_matches_limit = 100;
// Snippet hashes one scan request may carry. The client sends at most one per 4 bytes of a
// file (three characters and an end of line), so at its default file limit of 512 KiB at most
// 131,072; the cap leaves twice that and bounds the work one request can ask for.
inline constexpr std::size_t default_max_hashes = 262144;

class matcher {
  public:
    matcher(index_store& store, const match_ids& ids, std::size_t max_hashes = default_max_hashes)
        : store_(store), ids_(ids), max_hashes_(max_hashes) {}

    // The answer text: one JSON object per line, or exactly {"match":"none"}; a payload that
    // does not decode gives {"status":"error","error":...}. request_exception when the payload
    // carries more than `max_hashes` hashes.
    std::string scan(std::int64_t account, const scan_request& request);

  private:
    std::string render(std::int64_t account, const scan_request& request, bool full,
                       std::vector<candidate>& matches, const std::optional<whitelist>& rules);

    index_store& store_;
    const match_ids& ids_;
    const std::size_t max_hashes_;
};

// The file text with `marker` in front of every matched line (every line for a full match).
std::string mark_lines(const std::string& text, const recent_match& match,
                       const std::string& marker);

// "3-7,12,20-24" for ascending line numbers.
std::string line_ranges(const std::vector<std::uint32_t>& lines);

}  // namespace korvex::server
