// Match ids that carry their match: the account, the indexed file, whether it matched whole, the
// matched lines as at most max_stretches stretches, and an expiry, sealed with HMAC-SHA-256
// under a key kept in the index. Any node that shares the index can open an id another node made,
// after a restart too, and no node keeps anything per scan. Thread-safe: immutable once made.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvex::server {

struct recent_match {
    std::int64_t account = 0;
    std::int64_t file = 0;
    bool full = false;                 // every line of the file matched
    std::vector<std::uint32_t> lines;  // 1-based matched lines, ascending (partial matches)
};

class match_ids {
  public:
    // More stretches than this are joined across their shortest gaps, so an id stays below
    // max_id_size however scattered the match; the mirror then marks a few lines in between.
    static constexpr std::size_t max_stretches = 128;
    // In hexadecimal digits: version, three numbers, flag, count, two numbers a stretch, tag.
    static constexpr std::size_t max_id_size = 2 * (1 + 3 * 10 + 1 + 2 + max_stretches * 10 + 16);

    // `key`: the secret shared by every node; ids expire `max_age` after they are made.
    match_ids(std::string key, std::chrono::seconds max_age);

    // Seconds since the epoch: nodes compare expiries made on other machines.
    static std::int64_t now();

    // Lower-case hexadecimal; a forged or altered id fails the check in open().
    std::string make(const recent_match& match, std::int64_t made_at = now()) const;
    // The match, when the id is sound, unexpired and was made for this account.
    std::optional<recent_match> open(const std::string& id, std::int64_t account,
                                     std::int64_t at = now()) const;

  private:
    std::string seal(const std::string& payload) const;

    const std::string key_;
    const std::chrono::seconds max_age_;
};

}  // namespace korvex::server
