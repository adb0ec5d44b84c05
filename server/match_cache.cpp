// The recent matches a mirror request may ask for.
#include "server/match_cache.h"

#include "common/base_exception.h"
#include "common/text_utils.h"

#include <openssl/rand.h>

namespace korvex::server {

// The id is drawn before the lock is taken. Expired entries go first, then the oldest ones until
// there is room.
std::string match_cache::put(recent_match match) {
    std::uint8_t random[16];
    if (RAND_bytes(random, sizeof random) != 1) {
        throw base_exception("cannot draw a match id");
    }
    std::string id = text_utils::to_hex(random, sizeof random);
    const auto now = clock::now();
    const std::lock_guard<std::mutex> lock(mutex_);
    evict(now);
    while (entries_.size() >= capacity_ && !order_.empty()) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
    entries_.emplace(id, entry{std::move(match), now});
    order_.push_back(id);
    return id;
}

// Expired entries go before the lookup. An id made for another account reads as absent, the same
// as an unknown id, and a copy is returned.
std::optional<recent_match> match_cache::get(const std::string& id, std::int64_t account) {
    const std::lock_guard<std::mutex> lock(mutex_);
    evict(clock::now());
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.match.account != account) return std::nullopt;
    return found->second.match;
}

std::size_t match_cache::size() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

// order_ is oldest first and every entry has the same maximum age, so the scan stops at the first
// entry still young enough. An id with no entry left is simply dropped.
void match_cache::evict(clock::time_point now) {
    while (!order_.empty()) {
        const auto found = entries_.find(order_.front());
        if (found != entries_.end() && now - found->second.made < max_age_) break;
        if (found != entries_.end()) entries_.erase(found);
        order_.pop_front();
    }
}

}  // namespace korvex::server
