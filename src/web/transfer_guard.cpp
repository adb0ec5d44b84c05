// Answer size and stall bounds of a transfer.
#include "web/transfer_guard.h"

#include <algorithm>

namespace korvex {

void transfer_guard::start(clock::time_point now) {
    answer_.clear();
    state_ = verdict::running;
    last_moved_ = now;
    received_ = 0;
    sent_ = 0;
}

bool transfer_guard::append(std::string_view piece) {
    if (piece.size() > limits_.max_answer - answer_.size()) {
        state_ = verdict::too_large;
        return false;
    }
    const std::size_t needed = answer_.size() + piece.size();
    if (needed > answer_.capacity()) {
        // Capacities are the limit halved k times, so every growth doubles exactly and the last
        // one lands on the limit. A request for less than twice the old capacity would be
        // rounded up to twice it by std::string, which near the top reserves (and, while
        // copying, touches) almost twice the limit.
        std::size_t capacity = limits_.max_answer;
        while (capacity / 2 >= needed) capacity /= 2;
        answer_.reserve(capacity);
    }
    answer_.append(piece);
    return true;
}

bool transfer_guard::progress(clock::time_point now, std::uint64_t received, std::uint64_t sent) {
    if (received != received_ || sent != sent_) {
        received_ = received;
        sent_ = sent;
        last_moved_ = now;
    } else if (now - last_moved_ >= limits_.stall_time) {
        state_ = verdict::stalled;
        return false;
    }
    return true;
}

std::string transfer_guard::take_answer() {
    std::string answer = std::move(answer_);
    answer_.clear();
    return answer;
}

}  // namespace korvex
