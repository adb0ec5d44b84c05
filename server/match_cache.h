// The recent matches a mirror request may ask for, keyed by random match ids, bounded in number
// and age. Thread-safe: every operation holds the cache's own mutex and no other lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvex::server {

struct recent_match {
    std::int64_t account = 0;
    std::int64_t file = 0;
    bool full = false;                 // every line of the file matched
    std::vector<std::uint32_t> lines;  // 1-based matched lines, ascending (partial matches)
};

class match_cache {
  public:
    using clock = std::chrono::steady_clock;

    match_cache(std::size_t capacity, std::chrono::seconds max_age)
        : capacity_(capacity), max_age_(max_age) {}

    // Keeps the match and returns its new id: 32 hexadecimal digits from the system's random
    // source, so ids cannot be guessed. The oldest entries go when the cache is full.
    std::string put(recent_match match);
    // The match of that id, when it is still kept and was made for the same account.
    std::optional<recent_match> get(const std::string& id, std::int64_t account);
    std::size_t size() const;

  private:
    struct entry {
        recent_match match;
        clock::time_point made;
    };
    void evict(clock::time_point now);

    const std::size_t capacity_;
    const std::chrono::seconds max_age_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, entry> entries_;
    std::deque<std::string> order_;  // ids, oldest first
};

}  // namespace korvex::server
