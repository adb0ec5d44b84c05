// The bounds of one transfer: how large its answer may grow and how long it may go without moving
// a byte. One guard belongs to one connection, and so to one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

struct transfer_limits {
    // A server that never stops sending must not take the client's memory with it.
    std::size_t max_answer = std::size_t{256} << 20;
    // A server that takes a request and then says nothing must not hang the client for ever.
    std::chrono::seconds stall_time{300};
};

class transfer_guard {
  public:
    using clock = std::chrono::steady_clock;
    enum class verdict { running, too_large, stalled };

    explicit transfer_guard(const transfer_limits& limits) : limits_(limits) {}

    // Starts a new attempt at `now`: the answer so far is dropped, its memory kept for reuse.
    void start(clock::time_point now);
    // Adds a piece of the answer; false, with nothing added, when it would pass the size limit.
    // The buffer is never asked to reserve more than the limit.
    bool append(std::string_view piece);
    // The byte counts of the transfer so far, both ways; false once neither has moved for the
    // stall time.
    bool progress(clock::time_point now, std::uint64_t received, std::uint64_t sent);

    verdict state() const { return state_; }
    const transfer_limits& limits() const { return limits_; }
    // The answer, moved out; the guard is empty afterwards.
    std::string take_answer();

  private:
    transfer_limits limits_;
    std::string answer_;
    verdict state_ = verdict::running;
    clock::time_point last_moved_{};
    std::uint64_t received_ = 0;
    std::uint64_t sent_ = 0;
};

}  // namespace korvex
